#include "framework/core/ptrlist.h"

#include <algorithm>

POSITION CPtrList::AddHead(void* newElement) {
    m_list.push_front(newElement);
    return POSITION(m_list.begin());
}

POSITION CPtrList::AddTail(void* newElement) {
    m_list.push_back(newElement);
    return POSITION(std::prev(m_list.end()));
}

void* CPtrList::RemoveHead() {
    void* head = m_list.front();
    m_list.pop_front();
    return head;
}

POSITION CPtrList::Find(void* searchValue, POSITION startAfter) const {
    auto from = startAfter ? std::next(startAfter.m_it) : m_list.begin();
    auto it = std::find(from, m_list.end(), searchValue);
    return it == m_list.end() ? POSITION() : POSITION(it);
}

void CPtrList::RemoveAt(POSITION position) {
    m_list.erase(position.m_it);
}
