// A module that carries a version block and nothing else.
extern "C" int VersionModuleMarker() {
    return 45;
}
