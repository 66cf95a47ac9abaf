#pragma once
// CPtrList: the framework's list of untyped pointers. Not synchronised: callers that share
// a list between threads guard it themselves.
//
// Cost. Adding, removing at a known place and finding a value from the head take constant
// time on average: the list keeps, for every value it holds, where the value first occurs
// and how often. Only a search that starts after a given place, and removing the first of
// several equal values, walk the list.

#include <cstddef>
#include <list>
#include <unordered_map>
#include <vector>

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
    void RemoveAll();
    // Exchanges the elements of the two lists; positions move with their elements, the room
    // of Reserve stays with each list. Never throws.
    void Swap(CPtrList& other) noexcept;

    // Makes room for nElements elements in all: until the list holds more, adding allocates
    // nothing and removing frees nothing, so that a thread that adds and removes never
    // touches the allocator (glibc gives a thread that does its own cache, which a server
    // with a thread for each of many connections pays for once per thread). May throw
    // std::bad_alloc; the elements are then unchanged.
    void Reserve(std::size_t nElements);

    // How many elements the walks above have stepped over since the list was made: lets a
    // caller check that its look-ups stay cheap as the list grows.
    std::size_t GetElementsWalked() const { return m_walked; }

private:
    using Elements = std::list<void*>;
    struct Occurrences {
        Elements::iterator first;
        std::size_t count = 0;
    };

    template <typename Insert>
    POSITION Add(void* newElement, Insert insert);
    Elements::iterator Walk(Elements::iterator from, void* value) const;
    void Forget(Elements::iterator element);
    // Takes element out of the list, keeping its node while there is room for it.
    void Drop(Elements::iterator element);

    mutable Elements m_list;
    std::unordered_map<void*, Occurrences> m_index;
    mutable std::size_t m_walked = 0;
    // The room of Reserve: nodes of elements and of the index, ready to be used again.
    std::size_t m_nRoom = 0;
    Elements m_spare;
    std::vector<std::unordered_map<void*, Occurrences>::node_type> m_spareIndex;
};
