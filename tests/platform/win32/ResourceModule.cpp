// A module that holds resources and nothing else, for the version calls by file name.
extern "C" int ResourceModuleMarker() {
    return 31;
}
