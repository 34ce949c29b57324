// A registry of a layer's backends by name (capture: "v4l2" and "pattern"),
// with the house's rule of choice: an environment variable names one;
// otherwise the first registered backend that works is taken, never the
// fake, which only an explicit choice picks; when none works, the fallback
// (a real backend that then lists no device).
//
// Backend needs Name() and Works(). Threading: every call may come from
// any thread; Current() hands out a reference that stays valid until the
// next Select() or Forget().
#pragma once
#include "platform/Trace.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vplat {

template <typename Backend> class BackendRegistry {
public:
    using Factory = std::function<std::unique_ptr<Backend>()>;
    struct Rules {
        std::string layer;        // first word of the trace lines
        std::string envVariable;  // names the backend to use
        std::string explicitOnly; // the fake: never chosen on its own
        std::string noneWorks;    // trace line when nothing works
    };

    BackendRegistry(Rules rules, std::vector<std::pair<std::string, Factory>> builtIns, Factory fallback)
        : m_rules(std::move(rules)), m_factories(std::move(builtIns)), m_fallback(std::move(fallback))
    { }

    void Register(const std::string& name, Factory factory)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_factories) {
            if (entry.first == name) {
                entry.second = std::move(factory);
                return;
            }
        }
        m_factories.emplace_back(name, std::move(factory));
    }

    std::vector<std::string> Names()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> names;
        for (auto& entry : m_factories)
            names.push_back(entry.first);
        return names;
    }

    // Makes `name` current; false (and no change) when unknown.
    bool Select(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [n, factory] : m_factories) {
            if (n == name) {
                if (m_current && m_current->Name() == name)
                    return true;
                m_current = factory();
                return m_current != nullptr;
            }
        }
        return false;
    }

    Backend& Current()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ChooseLocked();
        return *m_current;
    }

    // The next Current() chooses again.
    void Forget()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_current.reset();
    }

private:
    void ChooseLocked()
    {
        if (m_current)
            return;
        const char* env = std::getenv(m_rules.envVariable.c_str());
        if (env && *env) {
            for (auto& [name, factory] : m_factories) {
                if (name == env) {
                    m_current = factory();
                    Trace(m_rules.layer + ": backend \"" + name + "\" chosen by " + m_rules.envVariable);
                    return;
                }
            }
            Trace(m_rules.layer + ": " + m_rules.envVariable + " names no backend: " + env);
        }
        for (auto& [name, factory] : m_factories) {
            if (name == m_rules.explicitOnly)
                continue;
            auto b = factory();
            if (b && b->Works()) {
                m_current = std::move(b);
                Trace(m_rules.layer + ": backend \"" + name + "\"");
                return;
            }
        }
        m_current = m_fallback();
        Trace(m_rules.layer + ": " + m_rules.noneWorks);
    }

    Rules m_rules;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, Factory>> m_factories;
    Factory m_fallback;
    std::unique_ptr<Backend> m_current;
};

} // namespace vplat
