#pragma once
// CPtrList: the framework's list of untyped pointers. Not synchronised: callers that share
// a list between threads guard it themselves.

#include <list>

#include "framework/core/types.h"

// A place in a CPtrList; false when it names none. Valid until that element is removed.
class POSITION {
public:
    POSITION() = default;
    explicit operator bool() const { return m_valid; }

private:
    friend class CPtrList;
    explicit POSITION(std::list<void*>::iterator it) : m_it(it), m_valid(true) {}
    std::list<void*>::iterator m_it;
    bool m_valid = false;
};

class CPtrList {
public:
    // May throw std::bad_alloc; the list is then unchanged.
    POSITION AddHead(void* newElement);
    POSITION AddTail(void* newElement);
    // The head element; the list must not be empty.
    void* GetHead() const { return m_list.front(); }
    // Removes and returns the head element; the list must not be empty.
    void* RemoveHead();
    // The first element equal to searchValue at or after startAfter's successor (from the
    // head when startAfter names none); a false POSITION when there is none.
    POSITION Find(void* searchValue, POSITION startAfter = POSITION()) const;
    // Removes the element at position, which must name an element of this list.
    void RemoveAt(POSITION position);
    bool IsEmpty() const { return m_list.empty(); }
    int GetCount() const { return static_cast<int>(m_list.size()); }
    void RemoveAll() { m_list.clear(); }

private:
    mutable std::list<void*> m_list;
};
