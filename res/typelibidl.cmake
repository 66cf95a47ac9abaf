# Writes the type library's IDL from res/guids.h, so the identifiers have one home.
# Script mode: cmake -DGUIDS=res/guids.h -DOUTPUT=zemserver.idl -P res/typelibidl.cmake
file(READ ${GUIDS} guids)

# The registry form of the initialiser of NAME{0x..., 0x..., 0x..., {0x.., ... 0x..}}.
function(guid_of name out)
  string(REGEX MATCH "${name}{([^;]*)}}" found "${guids}")
  if(NOT found)
    message(FATAL_ERROR "${GUIDS} has no ${name}")
  endif()
  string(REGEX REPLACE "[{} \t\r\n]" "" numbers "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" numbers "${numbers}")
  list(LENGTH numbers count)
  if(NOT count EQUAL 11)
    message(FATAL_ERROR "${name} in ${GUIDS} is no GUID initialiser")
  endif()
  set(widths 8 4 4 2 2 2 2 2 2 2 2)
  set(digits "")
  foreach(i RANGE 10)
    list(GET numbers ${i} number)
    list(GET widths ${i} width)
    string(REGEX REPLACE "^0[xX]" "" hex "${number}")
    string(TOUPPER "${hex}" hex)
    string(LENGTH "${hex}" length)
    while(length LESS width)
      string(PREPEND hex "0")
      math(EXPR length "${length} + 1")
    endwhile()
    string(APPEND digits "${hex}")
  endforeach()
  string(REGEX REPLACE "^(........)(....)(....)(....)(............)$" "\\1-\\2-\\3-\\4-\\5" text "${digits}")
  set(${out} ${text} PARENT_SCOPE)
endfunction()

guid_of(LIBID_ZemServer libid)
guid_of(IID_IZemServer iid)
guid_of(CLSID_ZemServer clsid)

file(WRITE ${OUTPUT}.new "// Generated from res/guids.h by res/typelibidl.cmake.
// The type library ZemServer 1.0: the dispatch interface IZemServer, with no properties and
// no methods, and the creatable class ZemServer that implements it by default.
// oaidl.idl only tells the compiler what IDispatch is; the library imports it from
// stdole2.tlb. The library is locale-neutral (lcid 0): the locale under which the
// platform registers it is the one that start-up removes and that COM's marshaller looks
// up.
import \"oaidl.idl\";

[uuid(${libid}), version(1.0), lcid(0)]
library ZemServer
{
    importlib(\"stdole2.tlb\");

    [uuid(${iid})]
    dispinterface IZemServer
    {
    properties:
    methods:
    };

    [uuid(${clsid})]
    coclass ZemServer
    {
        [default] dispinterface IZemServer;
    };
};
")
# Rewritten only when it changes, so the library is compiled again only then.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
