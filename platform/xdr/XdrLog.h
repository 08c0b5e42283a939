#pragma once
// Error lines of the XDR records: what was malformed, never the texts of a record.
namespace platform::xdr {

void LogXdrError(const char* function, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace platform::xdr
