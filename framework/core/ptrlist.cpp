/*
 * Keeps a doubly linked list of pointers together with a hash index from each value to its first
 * element and its count. Additions go through Add and removals through Forget, so list and index
 * change together; an element changed past them would leave the index pointing at the wrong place.
 */
#include "framework/core/ptrlist.h"

#include <iterator>

template <typename Insert>
POSITION CPtrList::Add(void* newElement, Insert insert) {
    // The index slot is made before the element, so if insert throws, a slot made here is erased
    // again and an existing one is left as it was.
    const auto [slot, isNew] = m_index.try_emplace(newElement);
    try {
        const Elements::iterator element = insert();
        Occurrences& occurrences = slot->second;
        // A repeated value moves its first place only when the new element became the head; one
        // added at the tail comes after the known first.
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
        m_list.push_front(newElement);
        return m_list.begin();
    });
}

POSITION CPtrList::AddTail(void* newElement) {
    return Add(newElement, [&] {
        m_list.push_back(newElement);
        return std::prev(m_list.end());
    });
}

void* CPtrList::RemoveHead() {
    void* head = m_list.front();
    Forget(m_list.begin());
    m_list.pop_front();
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
    m_list.erase(position.m_it);
}

void CPtrList::RemoveAll() {
    m_list.clear();
    m_index.clear();
}

void CPtrList::Swap(CPtrList& other) noexcept {
    m_list.swap(other.m_list);
    m_index.swap(other.m_index);
}

// Called before the element leaves the list.
void CPtrList::Forget(Elements::iterator element) {
    const auto slot = m_index.find(*element);
    Occurrences& occurrences = slot->second;
    // With A, B, A, removing the head takes A's count from 2 to 1; the walk then passes B and
    // stops at the last A, which becomes the first.
    if (--occurrences.count == 0) {
        m_index.erase(slot);
    } else if (occurrences.first == element) {
        occurrences.first = Walk(std::next(element), *element);
    }
}
