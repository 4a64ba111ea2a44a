// Loads scribix.dll from its own folder and says whether the loader accepted it. Run
// where WINTAB32.dll cannot be found, loading must fail: the library binds the driver
// when it loads.
#include <windows.h>

#include <cstdio>

int main() {
    HMODULE library = LoadLibraryA("scribix.dll");
    if (library != nullptr) {
        std::printf("scribix.dll loaded\n");
        return 0;
    }
    std::printf("scribix.dll did not load, error %lu\n", GetLastError());
    return 1;
}
