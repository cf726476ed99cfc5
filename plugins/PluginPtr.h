#pragma once

#include <memory>

// Owns one plug-in object (IPluginList, IDecoder or ITagger) and calls its Release exactly once.
template <typename T> struct PluginReleaser {
    void operator()(T* object) const { object->vtbl->Release(object); }
};

template <typename T> using PluginPtr = std::unique_ptr<T, PluginReleaser<T>>;
