#pragma once

#include <cstddef>
#include <cstdint>

// The type byte that opens the sealed part of every peer-protocol message.
enum class NetMessageType : uint8_t {
    Register = 1,
    ServerTest1 = 2,
    TestReply1 = 3,
    Success1 = 4,
    Login = 5,
    ServerTest2 = 6,
    TestReply2 = 7,
    Success2 = 8,
    PeerRecord = 10,
    Find = 11,
    Answer = 12,
    Success3 = 14,
    ServerTest3 = 15,
    TestReply3 = 16,
    Success4 = 17,
    Blank = 21,
    Stop = 22,
    StopAccepted = 23,
};

// Register and login carry three words whose meaning the servers define.
inline constexpr uint16_t kClientWord1 = 2;
inline constexpr uint16_t kClientWord2 = 1;
inline constexpr uint32_t kClientWord3 = 0x00010005;

// A search carries 12 band vectors of 300 signed bytes.
inline constexpr size_t kFindDataSize = 3600;

// Answer items: a tag, a byte length and UTF-16 text of at most 99 characters.
enum class NetAnswerTag : uint8_t { Title = 1, Artist = 2, Album = 3 };
inline constexpr size_t kMaxAnswerChars = 99;

// Marks a peer entry in a success message.
inline constexpr uint8_t kPeerEntryMark = 9;

// The sealed section's clear head: the sender id, and the sender's public key when the id is 0; then
// IV (16) and tag (16).
inline constexpr size_t kSealOverhead = 32;
