#include "framework/core/ptrlist.h"

#include <algorithm>
#include <iterator>

template <typename Insert>
POSITION CPtrList::Add(void* newElement, Insert insert) {
    auto slot = m_index.find(newElement);
    const bool isNew = slot == m_index.end();
    if (isNew && !m_spareIndex.empty() &&
        static_cast<float>(m_index.size() + 1) <= static_cast<float>(m_index.bucket_count()) * m_index.max_load_factor()) {
        auto node = std::move(m_spareIndex.back());
        m_spareIndex.pop_back();
        node.key() = newElement;
        node.mapped() = Occurrences{};
        slot = m_index.insert(std::move(node)).position;
    } else if (isNew) {
        slot = m_index.try_emplace(newElement).first;
    }
    try {
        const Elements::iterator element = insert();
        Occurrences& occurrences = slot->second;
        if (isNew || element == m_list.begin()) {
            occurrences.first = element;
        }
        ++occurrences.count;
        return POSITION(element);
    } catch (...) {
        if (isNew) {
            m_index.erase(slot);
        }
        throw;
    }
}

POSITION CPtrList::AddHead(void* newElement) {
    return Add(newElement, [&] {
        if (m_spare.empty()) {
            m_list.push_front(newElement);
        } else {
            m_spare.front() = newElement;
            m_list.splice(m_list.begin(), m_spare, m_spare.begin());
        }
        return m_list.begin();
    });
}

POSITION CPtrList::AddTail(void* newElement) {
    return Add(newElement, [&] {
        if (m_spare.empty()) {
            m_list.push_back(newElement);
        } else {
            m_spare.front() = newElement;
            m_list.splice(m_list.end(), m_spare, m_spare.begin());
        }
        return std::prev(m_list.end());
    });
}

void* CPtrList::RemoveHead() {
    void* head = m_list.front();
    Forget(m_list.begin());
    Drop(m_list.begin());
    return head;
}

CPtrList::Elements::iterator CPtrList::Walk(Elements::iterator from, void* value) const {
    for (; from != m_list.end(); ++from) {
        // The matching element counts as walked too.
        ++m_walked;
        if (*from == value) {
            break;
        }
    }
    return from;
}

POSITION CPtrList::Find(void* searchValue, POSITION startAfter) const {
    if (startAfter) {
        const auto it = Walk(std::next(startAfter.m_it), searchValue);
        return it == m_list.end() ? POSITION() : POSITION(it);
    }
    const auto slot = m_index.find(searchValue);
    return slot == m_index.end() ? POSITION() : POSITION(slot->second.first);
}

void CPtrList::RemoveAt(POSITION position) {
    Forget(position.m_it);
    Drop(position.m_it);
}

void CPtrList::RemoveAll() {
    while (!m_list.empty()) {
        RemoveHead();
    }
}

// The index's buckets are made again every time, as a Swap takes them away.
void CPtrList::Reserve(std::size_t nElements) {
    Elements nodes;
    for (std::size_t held = m_list.size() + m_spare.size(); held < nElements; ++held) {
        nodes.push_back(nullptr);
    }
    std::vector<std::unordered_map<void*, Occurrences>::node_type> indexNodes;
    indexNodes.reserve(std::max(nElements, m_spareIndex.capacity()));
    std::unordered_map<void*, Occurrences> made;
    for (std::size_t held = m_index.size() + m_spareIndex.size(); held < nElements; ++held) {
        // Keys no element can have: distinct, and never looked up.
        made.try_emplace(reinterpret_cast<void*>(held + 1));
    }
    m_index.reserve(nElements);
    while (!made.empty()) {
        indexNodes.push_back(made.extract(made.begin()));
    }
    for (auto& node : m_spareIndex) {
        indexNodes.push_back(std::move(node));
    }
    m_spareIndex.swap(indexNodes);
    m_spare.splice(m_spare.end(), nodes);
    m_nRoom = std::max(m_nRoom, nElements);
}

void CPtrList::Swap(CPtrList& other) noexcept {
    m_list.swap(other.m_list);
    m_index.swap(other.m_index);
}

// Called before the element leaves the list.
void CPtrList::Forget(Elements::iterator element) {
    const auto slot = m_index.find(*element);
    Occurrences& occurrences = slot->second;
    if (--occurrences.count == 0) {
        if (m_spareIndex.size() < m_spareIndex.capacity()) {
            m_spareIndex.push_back(m_index.extract(slot));
        } else {
            m_index.erase(slot);
        }
    } else if (occurrences.first == element) {
        occurrences.first = Walk(std::next(element), *element);
    }
}

void CPtrList::Drop(Elements::iterator element) {
    if (m_list.size() + m_spare.size() <= m_nRoom) {
        m_spare.splice(m_spare.begin(), m_list, element);
    } else {
        m_list.erase(element);
    }
}
