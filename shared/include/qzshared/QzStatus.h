// Status codes returned by the operations of every library.
// 0 is success, negative values are failures, positive values carry conditions.
#pragma once

#include <cstdint>

namespace qz_detail {
constexpr int32_t code(uint32_t value) { return static_cast<int32_t>(value); }
}

constexpr int32_t QZ_S_OK = 0;

// Failures.
constexpr int32_t QZ_E_FAIL = qz_detail::code(0x80004005u);
constexpr int32_t QZ_E_NOTIMPL = qz_detail::code(0x80004001u);
constexpr int32_t QZ_E_INVALIDARG = qz_detail::code(0x80070057u);
constexpr int32_t QZ_E_UNEXPECTED = qz_detail::code(0x8000FFFFu);
// A database volume without a root folder.
constexpr int32_t QZ_E_DB_NO_ROOT_FOLDER = QZ_E_UNEXPECTED;
// Database catalogue: the folder was not found.
constexpr int32_t QZ_E_DB_FOLDER_NOT_FOUND = qz_detail::code(0xE0000001u);
// Record storage: nothing, or less than asked, could be read.
constexpr int32_t QZ_E_READ_SHORT = qz_detail::code(0xE0000001u);
// Record storage: a handle of the wrong kind.
constexpr int32_t QZ_E_WRONG_HANDLE_KIND = qz_detail::code(0xE0000003u);
// Record storage: a bad record marker.
constexpr int32_t QZ_E_BAD_RECORD_MARKER = qz_detail::code(0xE0000006u);
constexpr int32_t QZ_E_OUT_OF_MEMORY = qz_detail::code(0xE0000007u);
// Directory catalogue: the catalogue folder of a volume being committed was deleted (the volume told the user).
constexpr int32_t QZ_E_FOLDER_DELETED = qz_detail::code(0xE0000008u);
// Parsers: a password is needed or it is wrong; the file is encrypted.
constexpr int32_t QZ_E_PASSWORD = qz_detail::code(0xA000000Bu);
constexpr int32_t QZ_E_FILE_ENCRYPTED = qz_detail::code(0xA000000Cu);

// Conditions.
// Scanner iterators: no more items.
constexpr int32_t QZ_S_NO_MORE_ITEMS = 1;
// Storage-file enumerations (and so the item enumeration of a storage volume): no more entries.
constexpr int32_t QZ_S_NO_MORE_ENTRIES = 0x1000;
// Directory catalogue's volume and folder enumerations: no more entries.
constexpr int32_t QZ_S_CATALOG_NO_MORE_ENTRIES = 0x1001;
// Storage file: the name was not found.
constexpr int32_t QZ_S_NAME_NOT_FOUND = 0x1001;
// Database enumerations: no more entries.
constexpr int32_t QZ_S_DB_NO_MORE_ENTRIES = 0x1002;
// End of an item body or of item data.
constexpr int32_t QZ_S_END_OF_DATA = 0x1002;
// Record storage: no reusable space.
constexpr int32_t QZ_S_NO_REUSABLE_SPACE = 0x1003;
constexpr int32_t QZ_S_INVALID_COOKIE = 0x1004;
constexpr int32_t QZ_S_NAME_EXISTS = 0x1005;
// Search stopped by the result sink; search cancelled by the user.
constexpr int32_t QZ_S_SEARCH_STOPPED = 0x1006;
constexpr int32_t QZ_S_SEARCH_CANCELLED = 0x1007;

// A failure that the host system reported, with its errno in the low 16 bits, so that a caller can show the
// system's own text; facility 0x7FF is used by no other status here. Back with QzErrnoOf: 0 for other statuses.
constexpr int32_t QzStatusFromErrno(int error)
{
    return error > 0 && error <= 0xFFFF ? qz_detail::code(0x87FF0000u | uint32_t(error)) : QZ_E_FAIL;
}
constexpr int QzErrnoOf(int32_t status)
{
    return (uint32_t(status) & 0xFFFF0000u) == 0x87FF0000u ? int(uint32_t(status) & 0xFFFFu) : 0;
}

constexpr bool QZ_FAILED(int32_t status) { return status < 0; }
constexpr bool QZ_SUCCEEDED(int32_t status) { return status >= 0; }
