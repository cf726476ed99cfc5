#pragma once

#include <cstdint>

// Command ids of menus, the toolbar and the tray, and the ids of the images they show. The values are
// fixed: saved settings, language files and the tests name them.
namespace cmd {

inline constexpr uint32_t kViewMediumIcons = 109;
inline constexpr uint32_t kViewSmallIcons = 110;
inline constexpr uint32_t kViewList = 111;
inline constexpr uint32_t kViewDetails = 112;
inline constexpr uint32_t kFilenameToTags = 113;
inline constexpr uint32_t kTagsToFilename = 114;
inline constexpr uint32_t kTagDelete = 115;
inline constexpr uint32_t kNetFind = 118;
inline constexpr uint32_t kRemoveFolders = 125;
inline constexpr uint32_t kPlay = 126;
inline constexpr uint32_t kBrowse = 127;
inline constexpr uint32_t kIgnore = 128;
inline constexpr uint32_t kDelete = 129;
inline constexpr uint32_t kTagEditor = 130;
inline constexpr uint32_t kNetworkStart = 132;
inline constexpr uint32_t kNetworkStop = 133;
inline constexpr uint32_t kNetworkRelogin = 134;
inline constexpr uint32_t kNetworkStatus = 135;
inline constexpr uint32_t kGroup1 = 136; // to kGroup1 + 3 for group 4
inline constexpr uint32_t kRearrange = 140;
inline constexpr uint32_t kMarkUnmark = 141;
inline constexpr uint32_t kIgnoreMarked = 142;
inline constexpr uint32_t kDeleteMarked = 143;
inline constexpr uint32_t kMoveMarked = 144;
inline constexpr uint32_t kAutomark = 145;
inline constexpr uint32_t kMove = 146;
inline constexpr uint32_t kUnmarkAll = 147;
inline constexpr uint32_t kShowAnswers = 149;
inline constexpr uint32_t kWelcomePage = 150;
inline constexpr uint32_t kFaq = 151;
inline constexpr uint32_t kArticles = 152;
inline constexpr uint32_t kTutorial = 153;
inline constexpr uint32_t kClearFolders = 170;
inline constexpr uint32_t kSelectFolder = 171;
inline constexpr uint32_t kSelectFolderAlone = 172;
inline constexpr uint32_t kUnselectFolder = 173;
inline constexpr uint32_t kRestore = 174;
inline constexpr uint32_t kScanningCompare = 175;
inline constexpr uint32_t kScanningAnalyze = 176;
inline constexpr uint32_t kSpectrum = 177;
inline constexpr uint32_t kSpectrumLinear = 178;
inline constexpr uint32_t kSpectrumLogarithmic = 179;
inline constexpr uint32_t kStart = 32802;
inline constexpr uint32_t kPause = 32803;
inline constexpr uint32_t kStop = 32804;
inline constexpr uint32_t kSavePlaylist = 32805;
inline constexpr uint32_t kOptions = 32806;
inline constexpr uint32_t kCheckUpdates = 32807;
// One id per listed language; the range ends below the next command, so it holds 101 languages.
inline constexpr uint32_t kLanguageFirst = 32808;
inline constexpr uint32_t kLanguageLast = 32908;
inline constexpr uint32_t kStartCompare = 32912;
inline constexpr uint32_t kStartAnalyze = 32913;
inline constexpr uint32_t kAbout = 57664;
inline constexpr uint32_t kExit = 57665;
inline constexpr uint32_t kViewToolbar = 59392;
inline constexpr uint32_t kViewStatusBar = 59393;

} // namespace cmd

// Image ids: 16 x 16 menu images, the 24 x 24 toolbar buttons and the program icon (kProgram).
namespace img {

inline constexpr uint32_t kProgram = 116;
inline constexpr uint32_t kStart = 231;
inline constexpr uint32_t kPause = 232;
inline constexpr uint32_t kStop = 234;
inline constexpr uint32_t kSavePlaylist = 236;
inline constexpr uint32_t kOptions = 237;
inline constexpr uint32_t kAbout = 238;
inline constexpr uint32_t kGroup1 = 251; // to kGroup1 + 3 for group 4
inline constexpr uint32_t kArrowDown = 256;
inline constexpr uint32_t kArrowUp = 257;
inline constexpr uint32_t kAutomark = 258;
inline constexpr uint32_t kRearrange = 259;
inline constexpr uint32_t kArrowDownDisabled = 263;
inline constexpr uint32_t kArrowUpDisabled = 265;
inline constexpr uint32_t kStartAnalyze = 268;

} // namespace img
