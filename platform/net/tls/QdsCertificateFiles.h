// How an instance keeps its TLS material. A certificate folder holds the instance CA's
// certificate, the holder's own certificate (whose common name is the holder's client name) and
// its key (mode 0600). The host's folder is <home>/certs and also keeps the CA's key; a client
// certificate issued by the host goes to <home>/certs/clients/<name>/ unless another folder is
// asked for, ready to be handed to that client.
#pragma once

namespace platform::net {

constexpr const char* kQdsCaCertFile = "ca.crt";
constexpr const char* kQdsCaKeyFile = "ca.key";
constexpr const char* kQdsIdentityCertFile = "identity.crt";
constexpr const char* kQdsIdentityKeyFile = "identity.key";
constexpr const char* kQdsCertFolder = "certs";      // below the instance home
constexpr const char* kQdsIssuedFolder = "clients";  // below the certificate folder

}  // namespace platform::net
