// Entries of a node-based map (std::map, std::unordered_map) kept when erased and reused for the
// next insertions, so that bookkeeping on a hot path costs no heap call once the map has been as
// full before. Not locked: the map's owner guards both.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace nt {

template <class Map>
class SpareNodes {
public:
    explicit SpareNodes(size_t limit) : limit_(limit) {}

    // Inserts a key that the map does not hold.
    typename Map::iterator Insert(Map& map, const typename Map::key_type& key,
                                  typename Map::mapped_type value) {
        if (spare_.empty())
            return map.emplace(key, std::move(value)).first;
        typename Map::node_type node = std::move(spare_.back());
        spare_.pop_back();
        node.key() = key;
        node.mapped() = std::move(value);
        return map.insert(std::move(node)).position;
    }

    void Erase(Map& map, typename Map::iterator it) {
        if (spare_.size() < limit_)
            spare_.push_back(map.extract(it));
        else
            map.erase(it);
    }

private:
    size_t limit_;
    std::vector<typename Map::node_type> spare_;
};

} // namespace nt
