// A shared library that loads but has no PluginMain: what a host finds when
// it is pointed at the wrong library.
#if defined(_WIN32)
#define EXPORTED extern "C" __declspec(dllexport)
#else
#define EXPORTED extern "C" __attribute__((visibility("default")))
#endif

EXPORTED int NotAnEffectEntryPoint()
{
    return 0;
}
