#pragma once
// COleObjectFactory: the class factory of an automation class, and the program's list of
// them.
//
// A factory is built during static initialisation (usually as a static member of the
// class it creates) and joins the program's list; RegisterAll and UpdateRegistryAll walk
// that list.
//
// On the bus. A factory's ProgID, "Namespace.Name", is its D-Bus name. RegisterAll
// exports each factory as the object "/Namespace/Name" with the interface
// "Namespace.ClassFactory", whose method CreateInstance() -> o makes a new object of the
// class and answers its object path, and then takes the name. The new object answers
// "Namespace.IUnknown" (QueryInterface(s iid) -> b, AddRef() -> u, Release() -> u, the
// counts being the caller's own references), "Namespace.IDispatch" and one interface per
// entry of its interface map (see cmdtarget.h). The caller of CreateInstance holds the
// object's first reference; each caller holds the references it took (by creation or
// AddRef) until it releases them or leaves the bus, which releases them all. A Release
// from a caller that holds none is refused and touches no one else's reference.
//
// A multi-instance factory serves one creation only: the first withdraws the name, so
// that the bus starts a new program instance for the next client, and a caller that still
// reaches the withdrawn factory gets CO_E_SERVER_STOPPING. Of the creations that reach it
// together (the bus hands a new instance every one that waited for it at once), it serves
// the caller with the oldest connection, the first the bus numbered, and refuses the others. Failed calls answer D-Bus
// errors named "Namespace.Error.<code>" (see hresult.h).
//
// On the bus any message to the name starts the program, not only a creation. So a
// program that registered its factories and got no creation within the bus's reply
// timeout (kBusReplyTimeout, 25 s), or whose connection to the bus closes (its clients go
// with it), ends as the release of its last object would end it (ShutDownForAbsentClient
// in oleinit.h); a program under the user's control stays. A call whose arguments are
// longer than any call needs is refused unread (see olebus.h).
//
// Everything here runs on the main thread, whose event loop serves the bus.

#include <string>

#include "framework/core/guid.h"
#include "framework/core/object.h"
#include "framework/core/types.h"

class CCmdTarget;

class COleObjectFactory {
public:
    // Joins the program's list of factories. pRuntimeClass must describe a dynamically
    // creatable class derived from CCmdTarget.
    COleObjectFactory(REFCLSID clsid, const CRuntimeClass* pRuntimeClass, BOOL bMultiInstance, LPCTSTR lpszProgID);
    // Leaves the list.
    ~COleObjectFactory();
    COleObjectFactory(const COleObjectFactory&) = delete;
    COleObjectFactory& operator=(const COleObjectFactory&) = delete;

    const std::string& GetProgID() const { return m_progId; }

    // A new object of the class holding its first reference, or null when the class does
    // not create CCmdTarget objects.
    CCmdTarget* CreateObject() const;

    // Publishes every factory of the list on the session bus (see above). Needs the
    // application's event loop (a QCoreApplication) on the calling thread. FALSE when any
    // factory could not be published: no session bus, a ProgID that is no valid bus name,
    // or a name that another program owns already; the others are still published.
    static BOOL RegisterAll();

    // bRegister TRUE writes, FALSE removes, the registration of every factory's class (see
    // oleregistration.h). FALSE when any entry could not be written or removed; the rest
    // is still done.
    static BOOL UpdateRegistryAll(BOOL bRegister = TRUE);

private:
    CLSID m_clsid;
    const CRuntimeClass* m_pRuntimeClass;
    bool m_bMultiInstance;
    std::string m_progId;
};
