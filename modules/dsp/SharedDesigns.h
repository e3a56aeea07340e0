#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace drevelry
{

// Designs that follow only from fixed tables and a few inputs (rates, lengths) are worked out once
// per process and held read-only by every module that asks with the same inputs: a product instance
// runs the same modules in several engines at one base rate, and a session runs many instances. The
// store keeps weak references only, so a design lives exactly as long as some module holds it.
// Preparation asks; the audio thread reads the design its module holds and never comes here.
template <typename Design>
class SharedDesigns
{
public:
    using Inputs = std::array<double, 3>;

    // The design made from source (a table, or any address that tells designs apart) and inputs,
    // shared when one is held anywhere, else made by make() and kept for the next asker.
    template <typename Make>
    static std::shared_ptr<const Design> get (const void* source, const Inputs& inputs, Make&& make)
    {
        if (auto held = find (source, inputs))
            return held;

        // Made outside the lock, so that engines prepared on other threads never wait for each
        // other's designs; when two make the same one at once, both keep the one stored first.
        std::shared_ptr<const Design> made = std::make_shared<const Design> (std::forward<Make> (make)());
        auto& store = theStore();
        const std::scoped_lock lock (store.mutex);
        if (auto held = findLocked (store, source, inputs))
            return held;
        std::erase_if (store.entries, [] (const Entry& entry) { return entry.design.expired(); });
        store.entries.push_back ({ source, inputs, made });
        return made;
    }

private:
    struct Entry
    {
        const void* source;
        Inputs inputs;
        std::weak_ptr<const Design> design;
    };

    struct Store
    {
        std::mutex mutex;
        std::vector<Entry> entries;
    };

    static Store& theStore()
    {
        static Store store;
        return store;
    }

    static std::shared_ptr<const Design> find (const void* source, const Inputs& inputs)
    {
        auto& store = theStore();
        const std::scoped_lock lock (store.mutex);
        return findLocked (store, source, inputs);
    }

    static std::shared_ptr<const Design> findLocked (Store& store, const void* source, const Inputs& inputs)
    {
        for (const auto& entry : store.entries)
            if (entry.source == source && entry.inputs == inputs)
                if (auto held = entry.design.lock())
                    return held;
        return nullptr;
    }
};

} // namespace drevelry
