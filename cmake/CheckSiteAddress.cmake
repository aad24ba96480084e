# Fails with a clear message unless SiteAddress is a plain http(s) origin: it ends
# up in every address handed to the desktop, so nothing else is let through.
# Included by the project, and runnable alone: cmake -DSiteAddress=... -P CheckSiteAddress.cmake
set(_label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
if(NOT SiteAddress MATCHES "^https?://${_label}(\\.${_label})*(:[0-9]+)?$")
    message(FATAL_ERROR
        "SiteAddress='${SiteAddress}' is not an http or https address made of a "
        "scheme and a host only (for example https://thequillfen.example, no path, "
        "no trailing slash).")
endif()
