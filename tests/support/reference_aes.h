#pragma once

#include <cstddef>
#include <cstdint>

// AES-256 in ECB mode from the operating system's own crypto library (OpenSSL's libcrypto on
// Linux, CNG's bcrypt on Windows): an implementation independent of the program's, to check
// the program's cipher against and to make encrypted test images with. nBytes must be a whole
// number of 16-byte blocks; pIn and pOut may be the same buffer. False when the library
// refused.
bool ReferenceAes256Ecb(bool bEncrypt, const uint8_t* pKey, const uint8_t* pIn, size_t nBytes,
                        uint8_t* pOut);
