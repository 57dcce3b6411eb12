#pragma once
// Passwords, login tokens and e-mail codes. Only hashes of them are ever stored: a stolen
// database yields no password, no usable token and no code.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv {

// libsodium's Argon2id limits. The service uses the interactive ones; tests use the smallest,
// which changes nothing but speed (the stored hash carries its own limits).
struct HashCost {
    unsigned long long ops;
    std::size_t mem;
};
HashCost interactive_cost();
HashCost fastest_cost();

bool secrets_init();  // libsodium; false when the system offers no randomness

// Nothing when the system cannot spare the memory.
std::optional<std::string> hash_password(std::string_view pass, HashCost cost);
bool password_matches(const std::string& stored, std::string_view pass);
bool password_needs_rehash(const std::string& stored, HashCost cost);

std::string random_hex(std::size_t bytes);

// 32 random bytes as 64 hex digits, handed to the client once.
std::string new_token();
// What the database keeps of a token (32 bytes).
std::string token_digest(std::string_view token);

// Six decimal digits, uniformly drawn.
std::string new_code();
// Keyed with the lobby's own key, so the million possible codes cannot simply be tried against
// a copied database; the account and purpose bind a code to the one use it was sent for.
std::string code_digest(std::string_view key, std::int64_t account, std::string_view purpose, std::string_view code);

bool same_bytes(std::string_view a, std::string_view b);  // constant time for equal lengths

}  // namespace mv
