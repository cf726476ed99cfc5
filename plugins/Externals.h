#pragma once

#include "platform/ResultCodes.h"
#include "plugins/PluginApi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Frees a library handle from dlopen.
struct ModuleCloser {
    void operator()(void* handle) const;
};

// One loaded plug-in library. Kept in a linked list so that descriptors can point at it.
struct PluginModule {
    std::unique_ptr<void, ModuleCloser> handle;
    KesGetInterfaceFn getInterface = nullptr;
    char16_t fileName[260] = {}; // without folder, NUL-terminated
};

struct DecoderDescriptor {
    const PluginModule* module = nullptr;
    int32_t rank = 0; // 0 = not configured; configured ranks count down from 999999
    uint8_t enabled = 1;
    PluginInfo info{}; // its extension list is the configured one when a setting names the class
};

struct TaggerDescriptor {
    const PluginModule* module = nullptr;
    PluginInfo info{};
};

// The Decoders options page's copy of one decoder.
struct DecoderRow {
    PluginInfo info;        // with the effective extension list
    char16_t fileName[260]; // the library's file name
    uint8_t enabled;
};

// The process-wide registry of plug-in libraries and the decoder and tagger classes they offer. Filled
// by Init on the main thread before any worker exists and emptied by Shutdown after every decoder and
// tagger set is gone; the per-thread sets copy descriptors under the registry's lock.
class CExternals {
public:
    // Constructs the registry; start-up calls it right after ConstructProcessObjects, so that the
    // registry is destroyed at exit before the settings store and the translator.
    static void Construct();

    // Loads every "*.so" in the program's folder. 0, or 0x80004005 when the folder cannot be named.
    static HResult Init();
    // The same with `folder` (native, UTF-8) standing in for the program's folder; for tests.
    static HResult InitFrom(std::string_view folder);
    // Releases the descriptors and frees every library. Always 0.
    static HResult Shutdown();
    // Re-reads the "Decoders" value after the options page stored it and raises the generation.
    static HResult Reapply();
    static HResult GetDecoderRows(std::vector<DecoderRow>& rows);

    // Register the classes of `list`; 0 when at least one class was added, else 0x80004005.
    static HResult AddDecoders(const PluginModule* module, IPluginList* list, uint32_t& count);
    static HResult AddTaggers(const PluginModule* module, IPluginList* list, uint32_t& count);

    // Handed to every plug-in through "SetLogger": one log entry per call.
    static void LogCallback(const char* text);

    // Copies for the per-thread sets, taken under the registry's lock.
    static void CopyDecoders(std::vector<DecoderDescriptor>& decoders, uint32_t& generation);
    static void CopyTaggers(std::vector<TaggerDescriptor>& taggers);
    // Read without the lock; a change is seen at the latest at the next call.
    static uint32_t GetGeneration();

private:
    static HResult LoadFolder(std::string_view folder);
    static void LoadLibrary(const std::string& path, std::u16string_view fileName);
    static void ApplyConfig();
    static void Reorder();
};
