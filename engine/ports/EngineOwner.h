#pragma once

class IResultsSink;
class IAnalysisSink;
class IStatusNotifier;
class INetHooks;

// What the engine reports to above itself: the results view, the analysis view, the main frame's status
// refresh and the network node. Any of them may be null (nothing is reported there). The interfaces are
// owned above the engine and outlive every job; the record itself is copied.
struct EngineOwner {
    IResultsSink* results = nullptr;
    IAnalysisSink* analysis = nullptr;
    IStatusNotifier* status = nullptr;
    INetHooks* network = nullptr;
};
