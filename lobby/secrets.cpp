/*
 * Wraps libsodium for two kinds of secret: passwords get a slow, salted hash, while random tokens
 * and short codes get a fast 32-byte digest. The same token or code gives the same digest again,
 * but hashing a password twice gives two different strings, so those are checked through
 * password_matches. secrets_init must succeed before the rest is used.
 */
#include "lobby/secrets.h"

#include <cstdio>
#include <vector>

#include <sodium.h>

namespace mv {

HashCost interactive_cost() { return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE}; }

HashCost fastest_cost() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

bool secrets_init() { return sodium_init() >= 0; }

std::optional<std::string> hash_password(std::string_view pass, HashCost cost) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pass.data(), pass.size(), cost.ops, cost.mem) != 0) return std::nullopt;
    return std::string(out);
}

bool password_matches(const std::string& stored, std::string_view pass) {
    // The longest valid hash is crypto_pwhash_STRBYTES - 1 characters, as that constant counts the
    // terminator.
    if (stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
    return crypto_pwhash_str_verify(stored.c_str(), pass.data(), pass.size()) == 0;
}

bool password_needs_rehash(const std::string& stored, HashCost cost) {
    // Also true for a string libsodium cannot parse, since that returns -1.
    return crypto_pwhash_str_needs_rehash(stored.c_str(), cost.ops, cost.mem) != 0;
}

std::string random_hex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    // sodium_bin2hex writes a terminator too: 32 bytes need 65 characters, and pop_back leaves 64.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    hex.pop_back();
    sodium_memzero(raw.data(), raw.size());
    return hex;
}

std::string new_token() { return random_hex(32); }

std::string token_digest(std::string_view token) {
    unsigned char out[32];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
    // Raw bytes, zeros possible: keep the length, never treat it as a C string.
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string new_code() {
    char buf[8];
    // Padded, so a draw of 42 becomes "000042".
    std::snprintf(buf, sizeof buf, "%06u", static_cast<unsigned>(randombytes_uniform(1000000)));
    return buf;
}

std::string code_digest(std::string_view key, std::int64_t account, std::string_view purpose, std::string_view code) {
    // The newlines keep fields apart: account 1 with purpose "2x" differs from account 12 with
    // "x".
    std::string input = std::to_string(account) + '\n' + std::string(purpose) + '\n' + std::string(code);
    unsigned char out[32];
    // Key bytes past libsodium's maximum have no effect.
    std::size_t klen = key.size() > crypto_generichash_KEYBYTES_MAX ? crypto_generichash_KEYBYTES_MAX : key.size();
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                       klen ? reinterpret_cast<const unsigned char*>(key.data()) : nullptr, klen);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

bool same_bytes(std::string_view a, std::string_view b) {
    // sodium_memcmp takes one length for both sides.
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace mv
