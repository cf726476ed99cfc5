/*
 * Loads plug-in shared libraries from one folder into a process-wide registry of the decoder and
 * tagger classes they offer, and orders the decoders by the stored "Decoders" setting and by
 * merit. LoadFolder collects and sorts the "*.so" names, and LoadLibrary opens each one. It then
 * asks GetInterface for the two class lists, and AddClasses copies their descriptors, keeping the
 * first library that offers a class; a library that adds no class is unloaded again. Reorder
 * applies the setting through ApplyConfig and then merges in unconfigured decoders by merit.
 * InitFrom, Reapply, Shutdown, GetDecoderRows and the copy functions take the registry mutex;
 * LoadFolder, LoadLibrary, ApplyConfig and Reorder run under it.
 */
#include "plugins/Externals.h"

#include "app/Config.h"
#include "app/Logger.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "plugins/PluginPtr.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <list>
#include <mutex>

namespace {

// The registry. Constructed by CExternals::Construct during start-up, after the settings store and the
// translator, so it is destroyed before them at exit.
struct Registry {
    std::mutex lock;
    std::list<PluginModule> modules; // a list, so descriptors' module pointers stay valid
    std::vector<DecoderDescriptor> decoders;
    std::vector<TaggerDescriptor> taggers;
    // Raised by each Reapply; per-thread sets receive it with their copy, and GetGeneration reads
    // it without the lock.
    std::atomic<uint32_t> generation{0};
};

// A function-local static, built on its first call (Construct) and destroyed at exit in reverse
// order of construction.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Both the search pattern and every library path must fit this many UTF-16 units with a terminator.
constexpr size_t kPathBuffer = 1024;
// ApplyConfig counts down from here, so the first matched record gets rank 999999 and the second
// 999998; unconfigured decoders keep 0 and sort last.
constexpr int32_t kFirstRank = 1000000;
// One unit less than the 200-unit extensions field, so a configured list always keeps its
// terminator.
constexpr size_t kConfiguredExtensionUnits = 199;
// Plug-in log lines up to this size are copied on the stack; longer ones go to the heap.
constexpr size_t kLogCopyBytes = 1024;

// Disabled while no "Decoders" value has been stored. {F4E22AD8-0295-444B-AAA4-1BF410346A2E}
constexpr KesGuid kOffByDefaultClass = {
    0xF4E22AD8, 0x0295, 0x444B, {0xAA, 0xA4, 0x1B, 0xF4, 0x10, 0x34, 0x6A, 0x2E}};

bool SameClass(const KesGuid& a, const KesGuid& b) {
    return std::memcmp(&a, &b, sizeof(KesGuid)) == 0;
}

void LogQuoted(std::string_view prefix, const std::string& path) {
    CLogEntry log;
    log.Write(prefix);
    log.Write("\"");
    log.Write(path);
    log.Write("\"");
}

// Plug-ins fill the record; a missing terminator must not run past it.
void TerminateTexts(PluginInfo& info) {
    info.name[std::size(info.name) - 1] = 0;
    info.extensions[std::size(info.extensions) - 1] = 0;
}

// An index whose GetInfo fails is skipped, and so is a class id already present from this or an
// earlier library. `count` is the number added, and a list that adds nothing returns E_FAIL.
template <typename Descriptor>
HResult AddClasses(const char* operation, int site, std::vector<Descriptor>& descriptors,
                   const PluginModule* module, IPluginList* list, uint32_t& count) {
    count = 0;
    if (module == nullptr || list == nullptr) {
        LogFailure(operation, site, E_POINTER);
        return E_POINTER;
    }
    const auto total = static_cast<uint32_t>(list->vtbl->GetCount(list));
    for (uint32_t index = 0; index < total; ++index) {
        Descriptor descriptor;
        descriptor.module = module;
        std::memset(&descriptor.info, 0, sizeof descriptor.info);
        if (Failed(list->vtbl->GetInfo(list, index, &descriptor.info))) {
            continue;
        }
        TerminateTexts(descriptor.info);
        const bool known = std::any_of(descriptors.begin(), descriptors.end(), [&](const Descriptor& d) {
            return SameClass(d.info.classId, descriptor.info.classId);
        });
        if (known) {
            continue; // the first library found keeps the class
        }
        descriptors.push_back(descriptor);
        ++count;
    }
    return count > 0 ? S_OK : E_FAIL;
}

// A failed lookup yields an empty pointer; on success the returned object is wrapped in a
// PluginPtr.
template <typename Interface>
PluginPtr<Interface> GetList(KesGetInterfaceFn getInterface, const KesGuid& id) {
    void* object = nullptr;
    if (Failed(getInterface(id, &object))) {
        return nullptr;
    }
    return PluginPtr<Interface>(static_cast<Interface*>(object));
}

// Little-endian whatever the host's byte order: bytes 01 02 03 04 give 0x04030201.
uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

} // namespace

void ModuleCloser::operator()(void* handle) const {
    ::dlclose(handle);
}

void CExternals::Construct() {
    TheRegistry();
}

HResult CExternals::Init() {
    return InitFrom(kes::ProgramFolder());
}

HResult CExternals::InitFrom(std::string_view folder) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return LoadFolder(folder);
}

HResult CExternals::LoadFolder(std::string_view folder) {
    std::string prefix(folder);
    if (prefix.empty() || prefix.back() != '/') {
        prefix.push_back('/');
    }
    const size_t prefixUnits = kes::Utf8ToUtf16(prefix).size();
    // An empty folder fails; otherwise the prefix plus the four units of "*.so" must stay below
    // kPathBuffer, so a 1020-unit prefix (1024) fails.
    if (folder.empty() || prefixUnits + std::strlen("*.so") >= kPathBuffer) {
        return E_FAIL;
    }

    // Sorted, so that which of two libraries offering the same class wins does not depend on the file
    // system's directory order.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(prefix.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            // Only names longer than ".so" that end in it, case included, so "x.SO" is skipped.
            if (name.size() > 3 && name.substr(name.size() - 3) == ".so") {
                names.emplace_back(name);
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        const std::u16string wideName = kes::Utf8ToUtf16(name);
        // A name whose full path would not fit is skipped without a log line.
        if (prefixUnits + wideName.size() >= kPathBuffer) {
            continue;
        }
        LoadLibrary(prefix + name, wideName);
    }
    // Runs even when no library loaded, so the stored setting is still applied to whatever is
    // registered.
    Reorder();
    return S_OK;
}

void CExternals::LoadLibrary(const std::string& path, std::u16string_view fileName) {
    Registry& registry = TheRegistry();
    LogQuoted("Loading dll ", path);
    // RTLD_NOW resolves every symbol here, so a library with a missing one fails to load now, not
    // at a later call. The unique_ptr closes the handle on each early return.
    std::unique_ptr<void, ModuleCloser> handle(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle) {
        return;
    }
    const auto getInterface = reinterpret_cast<KesGetInterfaceFn>(::dlsym(handle.get(), "GetInterface"));
    if (getInterface == nullptr) {
        return;
    }
    if (const auto setLogger = reinterpret_cast<KesSetLoggerFn>(::dlsym(handle.get(), "SetLogger"))) {
        setLogger(&CExternals::LogCallback);
    }
    PluginPtr<IPluginList> decoderList = GetList<IPluginList>(getInterface, kDecoderListId);
    PluginPtr<IPluginList> taggerList = GetList<IPluginList>(getInterface, kTaggerListId);

    // The module joins the list before its classes are added, so the descriptors point at its list
    // node, which stays put.
    PluginModule& module = registry.modules.emplace_back();
    module.handle = std::move(handle);
    module.getInterface = getInterface;
    // Names longer than 259 units are cut; the zeroed array keeps the terminator.
    const size_t units = std::min(fileName.size(), std::size(module.fileName) - 1);
    std::copy_n(fileName.begin(), units, module.fileName);

    uint32_t decoders = 0;
    uint32_t taggers = 0;
    if (decoderList) {
        AddDecoders(&module, decoderList.get(), decoders);
        // Both list objects are released before a possible pop_back below, which closes the
        // library that holds their code.
        decoderList.reset();
    }
    if (taggerList) {
        AddTaggers(&module, taggerList.get(), taggers);
        taggerList.reset();
    }
    if (decoders + taggers == 0) {
        LogQuoted("Skipped loading dll ", path);
        registry.modules.pop_back();
    } else {
        LogQuoted("Loaded dll ", path);
    }
}

HResult CExternals::AddDecoders(const PluginModule* module, IPluginList* list, uint32_t& count) {
    Registry& registry = TheRegistry();
    return AddClasses("CExternals::AddDecoders", 125, registry.decoders, module, list, count);
}

HResult CExternals::AddTaggers(const PluginModule* module, IPluginList* list, uint32_t& count) {
    Registry& registry = TheRegistry();
    return AddClasses("CExternals::AddTaggers", 154, registry.taggers, module, list, count);
}

// With no stored value, or an empty one, only the off-by-default class is disabled; ranks and
// extension lists stay as the plug-ins gave them.
void CExternals::ApplyConfig() {
    Registry& registry = TheRegistry();
    std::vector<uint8_t> data;
    if (!CConfig::GetData(data) || data.empty()) {
        for (DecoderDescriptor& d : registry.decoders) {
            if (SameClass(d.info.classId, kOffByDefaultClass)) {
                d.enabled = 0;
            }
        }
        return;
    }
    // Records: class id (16), n (4, LE), n UTF-16LE units, enabled (1). The first incomplete record ends
    // the value; the records before it stay applied.
    int32_t counter = kFirstRank;
    size_t pos = 0;
    const size_t size = data.size();
    while (size - pos >= sizeof(KesGuid) + 4) {
        KesGuid classId;
        std::memcpy(&classId, data.data() + pos, sizeof classId);
        const uint32_t units = ReadLe32(data.data() + pos + sizeof classId);
        const size_t textPos = pos + sizeof classId + 4;
        // Divides instead of multiplying `units`, so a huge count cannot overflow. For example, 10
        // bytes left and units 5 passes the first test, but 10 - 10 = 0 leaves no byte for the
        // enabled flag, so the record is incomplete.
        if ((size - textPos) / 2 < units || size - textPos - size_t{2} * units < 1) {
            break;
        }
        const uint8_t enabled = data[textPos + size_t{2} * units];
        pos = textPos + size_t{2} * units + 1;

        char16_t extensions[200] = {};
        // Longer lists are cut to 199 units; the rest of the array stays zero.
        const size_t kept = std::min<size_t>(units, kConfiguredExtensionUnits);
        for (size_t k = 0; k < kept; ++k) {
            extensions[k] = static_cast<char16_t>(data[textPos + 2 * k] | data[textPos + 2 * k + 1] << 8);
        }
        // Only registered classes take a rank. A class named in two records ends with the later
        // record's rank, flag and extensions.
        for (DecoderDescriptor& d : registry.decoders) {
            if (SameClass(d.info.classId, classId)) {
                d.rank = --counter;
                d.enabled = enabled != 0 ? 1 : 0;
                std::memcpy(d.info.extensions, extensions, sizeof extensions);
            }
        }
    }
}

void CExternals::Reorder() {
    Registry& registry = TheRegistry();
    ApplyConfig();
    // Stable and descending, so configured decoders come first in record order and unconfigured
    // ones follow in load order.
    std::stable_sort(registry.decoders.begin(), registry.decoders.end(),
                     [](const DecoderDescriptor& a, const DecoderDescriptor& b) { return a.rank > b.rank; });
    // Configured decoders keep the user's order; an unconfigured one goes before the first remaining
    // decoder whose merit is lower than its own.
    std::vector<DecoderDescriptor> remaining = std::move(registry.decoders);
    std::vector<DecoderDescriptor> ordered;
    ordered.reserve(remaining.size());
    // Trace [A rank 999999 merit 5, B rank 0 merit 9, C rank 0 merit 3]. B beats A's merit and
    // goes first; then C's 3 does not beat A's 5, so the order is B, A, C.
    while (!remaining.empty()) {
        size_t candidate = 0;
        for (size_t k = 1; k < remaining.size(); ++k) {
            if (remaining[k].rank == 0 && remaining[k].info.merit > remaining[candidate].info.merit) {
                candidate = k;
            }
        }
        ordered.push_back(remaining[candidate]);
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(candidate));
    }
    registry.decoders = std::move(ordered);
}

HResult CExternals::Reapply() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // Raised and reordered under one lock hold, so CopyDecoders sees the new generation only
    // together with the new order.
    registry.generation.fetch_add(1);
    Reorder();
    return S_OK;
}

HResult CExternals::GetDecoderRows(std::vector<DecoderRow>& rows) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    rows.resize(registry.decoders.size());
    for (size_t k = 0; k < registry.decoders.size(); ++k) {
        DecoderRow& row = rows[k];
        std::memcpy(&row.info, &registry.decoders[k].info, sizeof row.info);
        // Copies the module's whole 260-unit name, terminator included.
        std::memcpy(row.fileName, registry.decoders[k].module->fileName, sizeof row.fileName);
        row.enabled = registry.decoders[k].enabled;
    }
    return S_OK;
}

HResult CExternals::Shutdown() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // The descriptors go first because they point at the modules; pop_front then closes the
    // libraries in load order.
    registry.decoders.clear();
    registry.taggers.clear();
    while (!registry.modules.empty()) {
        registry.modules.pop_front();
    }
    return S_OK;
}

void CExternals::LogCallback(const char* text) {
    // The plug-in's text is read and copied before the log lock is taken: a bad pointer then crashes
    // this thread (a worker returns to its recovery point) without leaving the lock held for good.
    char small[kLogCopyBytes];
    std::string large;
    std::string_view copy;
    // A null text still writes an empty log entry.
    if (text != nullptr) {
        const size_t size = std::strlen(text);
        // A text of exactly 1024 bytes still fits, since the view carries the length and no
        // terminator is stored.
        if (size <= sizeof small) {
            // A counted copy, read through the view below.
            std::memcpy(small, text, size); // NOLINT(bugprone-not-null-terminated-result)
            copy = std::string_view(small, size);
        } else {
            large.assign(text, size);
            copy = large;
        }
    }
    CLogEntry log;
    log.Write(copy);
}

void CExternals::CopyDecoders(std::vector<DecoderDescriptor>& decoders, uint32_t& generation) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    decoders = registry.decoders;
    // Read under the same lock as the copy, so the generation matches the copied list.
    generation = registry.generation.load();
}

void CExternals::CopyTaggers(std::vector<TaggerDescriptor>& taggers) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    taggers = registry.taggers;
}

uint32_t CExternals::GetGeneration() {
    Registry& registry = TheRegistry();
    // Relaxed: it gives only the count, with no ordering against the descriptors, which callers
    // take through CopyDecoders.
    return registry.generation.load(std::memory_order_relaxed);
}
