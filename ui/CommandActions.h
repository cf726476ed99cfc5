#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>

class QAction;

// One persistent action per command id, shared by the menu bar, the toolbar and the tray menu. The menu
// bar is rebuilt after a language switch; the actions, and with them their enabled and checked states,
// stay. Interface thread only.
class CCommandActions : public QObject {
public:
    using Handler = std::function<void(uint32_t commandId)>;

    explicit CCommandActions(QObject* parent = nullptr);

    // Receives every triggered command.
    void SetHandler(Handler handler) { m_handler = std::move(handler); }

    // The action of `id`, made on first use (enabled, unchecked, named "cmd<ID>").
    QAction* Action(uint32_t id);
    // The action of `id`, or null when none was made yet.
    QAction* Find(uint32_t id) const;

private:
    std::map<uint32_t, QAction*> m_actions;
    Handler m_handler;
};
