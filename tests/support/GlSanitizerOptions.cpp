// Address sanitizer options of the programs that draw through the GL driver.
//
// The sanitizer keeps a record of the dynamic TLS blocks of libraries loaded at run time (the GL
// driver and its shader compiler are) so that the leak check at exit scans them. It takes any such
// block that starts 16 bytes into a page for one with the header of old C libraries in front and
// reads the 16 bytes before it as the block's start and size; this C library puts no header there,
// so what it reads is the allocator's own chunk header. The leak check then scans an unmapped
// range and the process fails after its tests passed ("Tracer caught signal 11"), whenever the
// driver's block happens to land there. Without the record the leak check skips dynamic TLS
// blocks; everything else it still scans.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
