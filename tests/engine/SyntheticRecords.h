#pragma once

#include "engine/compare/ComparerState.h"
#include "engine/compare/TextLikeness.h"
#include "tests/engine/SyntheticBands.h"

#include <random>
#include <string>

// A table of `count` stamped records with every kind of data the pair loop reads, built without decoding:
// files come in families of a few takes of one song (alike tags, spectra and bands) so that every method
// reports some pairs; some records lack tags, content or bands, some have no duration. Deterministic.
struct SyntheticTableOptions {
    int count = 200;
    int bandLength = 637;
    int groups = 0; // folder groups 1 .. groups; 0 for none
    unsigned seed = 1;
    // Every file that has a duration lasts as long as any other, so no pair is left out by its length.
    bool oneDuration = false;
};

inline std::u16string SyntheticText(std::mt19937& random, const char* const* words, int wordCount,
                                    int parts) {
    std::u16string text;
    for (int i = 0; i < parts; ++i) {
        if (i > 0) {
            text += u' ';
        }
        for (const char* c = words[random() % static_cast<unsigned>(wordCount)]; *c != 0; ++c) {
            text += static_cast<char16_t>(*c);
        }
    }
    return text;
}

inline void FillSyntheticTable(kes::comparer::State& state, const SyntheticTableOptions& options) {
    static const char* const kWords[] = {"amber",   "Copper",  "glass",  "quiet",  "silver",
                                         "hollow",  "road",    "tide",   "harbor", "Engine",
                                         "lantern", "orchard", "valley", "signal"};
    constexpr int kWordCount = static_cast<int>(sizeof(kWords) / sizeof(kWords[0]));
    std::mt19937 random(options.seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const int familySize = 4;
    for (int i = 0; i < options.count; ++i) {
        const int family = i / familySize;
        std::mt19937 familyRandom(options.seed * 7919u + static_cast<unsigned>(family));
        const std::u16string title = SyntheticText(familyRandom, kWords, kWordCount, 2);
        const std::u16string artist = SyntheticText(familyRandom, kWords, kWordCount, 1);
        const std::u16string album = SyntheticText(familyRandom, kWords, kWordCount, 1);
        const uint32_t familyDuration = 60'000 + familyRandom() % 340'000;

        std::u16string path = u"/music/";
        path += artist + u"/" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + title;
        path += u"-" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u".mp3";
        path += std::u16string(1, static_cast<char16_t>(u'A' + (i / 26) % 26));
        path += std::u16string(1, static_cast<char16_t>(u'A' + (i / 676) % 26));
        FileRecord record(path, 1);
        const unsigned kind = random() % 16;
        if (kind != 0) {
            // Takes of one song keep their tags, sometimes swapped or dropped.
            record.title = kind == 1 ? artist : (kind == 2 ? std::u16string() : title);
            record.artist = kind == 1 ? title : (kind == 3 ? std::u16string() : artist);
            record.album = kind == 4 ? std::u16string() : album;
            record.lowerTitle = kes::LowerCase(record.title);
            record.lowerArtist = kes::LowerCase(record.artist);
            record.lowerAlbum = kes::LowerCase(record.album);
            record.cached |= kCachedTagInfo;
        }
        const uint32_t duration = familyDuration + random() % 30'000;
        record.duration = kind == 5 ? 0 : (options.oneDuration ? 240'000 : duration);
        if (kind != 6) {
            record.spectrum.resize(2048);
            record.skeleton.resize(kind == 7 ? 0 : 100);
            record.deflection.resize(kind == 8 ? 0 : 10);
            std::mt19937 shape(options.seed * 31u + static_cast<unsigned>(family));
            for (int64_t k = 0; k < record.spectrum.size(); ++k) {
                record.spectrum[k] = static_cast<float>(shape() % 1000) / 100.0f + 0.5f * noise(random);
            }
            for (int64_t k = 0; k < record.skeleton.size(); ++k) {
                record.skeleton[k] = static_cast<float>(shape() % 100) / 10.0f + 0.3f * noise(random);
            }
            for (int64_t k = 0; k < record.deflection.size(); ++k) {
                record.deflection[k] = static_cast<float>(shape() % 100) / 100.0f + 0.1f * noise(random);
            }
            record.cached |= kCachedContent;
        }
        if (kind != 9) {
            // One family shares one set of bands: its takes score each other 1.
            record.bands = MakeBands(options.seed * 131u + static_cast<unsigned>(family), options.bandLength);
            record.cached |= kCachedPrecise;
        }
        record.sequence.store(i + 1, std::memory_order_relaxed);
        record.group.store(options.groups > 0 ? 1 + static_cast<int32_t>(random() % options.groups) : 0,
                           std::memory_order_relaxed);
        state.table.Add(std::move(record));
    }
}
