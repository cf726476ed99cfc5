/*
 * Keeps one QAction per command id, made on demand and owned by this object, whose trigger passes
 * the id on to the current handler.
 */
#include "ui/CommandActions.h"

#include <QAction>

CCommandActions::CCommandActions(QObject* parent) : QObject(parent) {}

QAction* CCommandActions::Action(uint32_t id) {
    if (QAction* existing = Find(id)) {
        return existing;
    }
    auto* action = new QAction(this);
    action->setObjectName(QStringLiteral("cmd%1").arg(id));
    action->setData(id);
    // The handler is read when the action fires, so SetHandler may come after the actions are
    // made; with none set the trigger is dropped.
    connect(action, &QAction::triggered, this, [this, id] {
        if (m_handler) {
            m_handler(id);
        }
    });
    m_actions.emplace(id, action);
    return action;
}

QAction* CCommandActions::Find(uint32_t id) const {
    const auto it = m_actions.find(id);
    return it != m_actions.end() ? it->second : nullptr;
}
