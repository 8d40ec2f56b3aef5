// Every sentence of the engine that reaches the player, each named once with the
// function that fills it in. The headers of Install, Uninstall, BackupSet and the
// rest name these in their lists of errors; the tests compare against them.
// Names in them are filled in as given; the callers show the texts unchanged.
#pragma once

#include "base/Text.h"

#include <cstdint>
#include <string>
#include <string_view>

// --- the progress lines ---------------------------------------------------------
inline constexpr const char* checkingFilesText = "Проверка файлов игры";
inline constexpr const char* patchingText = "Русификация: %s";
inline constexpr const char* patchingPercentText = "Русификация: %s  %d%%";
inline constexpr const char* restoringText = "Восстановление: %s";
inline constexpr const char* doneText = "Готово";

inline std::string patching(std::string_view shown)
{
    return fill(patchingText, {shown});
}
inline std::string patchingPercent(std::string_view shown, std::int64_t percent)
{
    return fill(patchingPercentText, {shown, decimal(percent)});
}
inline std::string restoring(std::string_view shown)
{
    return fill(restoringText, {shown});
}

// --- the store and the manifest -------------------------------------------------
inline constexpr const char* noPatchDataText = "нет встроенных данных патча: %v";
inline constexpr const char* storeMissingText = "нет файла %s во встроенных данных";
inline constexpr const char* damagedPatchText = "патч %s повреждён";

inline std::string noPatchData(std::string_view reason)
{
    return fill(noPatchDataText, {reason});
}
inline std::string storeMissing(std::string_view name)
{
    return fill(storeMissingText, {name});
}
inline std::string damagedPatch(std::string_view name)
{
    return fill(damagedPatchText, {name});
}

// --- the game folder and its archives -------------------------------------------
inline constexpr const char* notGameFolderText = "рядом с exe нет DataPC_boot_sound_eng.vpak";
inline constexpr const char* archiveMissingText = "не найден %s";
inline constexpr const char* wrongVersionText = "не та версия игры: %s весит %d, ожидалось %d";
inline constexpr const char* changedByAnotherModText = "файл %s изменён другим модом — сначала верните оригинал";
inline constexpr const char* alreadyInstalledText = "русификация уже установлена";
// An archive held against writing, for now: closing the game helps.
inline constexpr const char* noAccessText = "нет доступа к %s (закройте игру): %v";
// Where the system refuses writing (a protected folder such as Program Files, a
// read-only file or volume), closing the game does not help.
inline constexpr const char* writingRefusedText =
    "нет прав на запись в %s — запустите русификатор от имени администратора или перенесите игру в другую "
    "папку: %v";
// Refuses a second copy of the program working on the same game.
inline constexpr const char* anotherCopyText =
    "с этой игрой уже работает другая копия русификатора — дождитесь её окончания и попробуйте снова";
inline constexpr const char* noDiskSpaceText = "недостаточно места на диске: нужно %d МБ, свободно %d МБ";
inline constexpr const char* nonUtf8GameDirText =
    "имя папки игры нельзя записать в uninstall.json: в нём есть байты не в кодировке UTF-8";

inline std::string archiveMissing(std::string_view name)
{
    return fill(archiveMissingText, {name});
}
inline std::string wrongVersion(std::string_view name, std::int64_t size, std::int64_t expected)
{
    return fill(wrongVersionText, {name, decimal(size), decimal(expected)});
}
inline std::string changedByAnotherModSentence(std::string_view name)
{
    return fill(changedByAnotherModText, {name});
}
inline std::string noAccessSentence(std::string_view name, std::string_view reason)
{
    return fill(noAccessText, {name, reason});
}
inline std::string writingRefusedSentence(std::string_view name, std::string_view reason)
{
    return fill(writingRefusedText, {name, reason});
}
inline std::string noDiskSpace(std::uint64_t needMiB, std::uint64_t freeMiB)
{
    return fill(noDiskSpaceText, {decimal(static_cast<std::int64_t>(needMiB)), decimal(static_cast<std::int64_t>(freeMiB))});
}

// --- the backup set -------------------------------------------------------------
// A file of the set that is there but cannot be opened or read now.
inline constexpr const char* unreadableFileText =
    "файл %s сейчас нельзя прочитать (закройте другие программы и попробуйте снова): %v";
inline constexpr const char* damagedBackupText = "резервная копия %s повреждена";
inline constexpr const char* noBackupText = "нет резервной копии %s";
inline constexpr const char* noOriginalInBackupText = "в резервной копии нет оригинала %s";
inline constexpr const char* noRestoreDataText = "нет данных для восстановления: %v";
inline constexpr const char* nothingToRestoreText = "нечего восстанавливать";
inline constexpr const char* notRestoredText =
    "не удалось вернуть оригинал: %s — верните эти файлы проверкой целостности файлов игры";

inline std::string unreadableFileSentence(std::string_view path, std::string_view reason)
{
    return fill(unreadableFileText, {path, reason});
}
inline std::string damagedBackup(std::string_view name)
{
    return fill(damagedBackupText, {name});
}
inline std::string noBackup(std::string_view name)
{
    return fill(noBackupText, {name});
}
inline std::string noOriginalInBackup(std::string_view name)
{
    return fill(noOriginalInBackupText, {name});
}
inline std::string noRestoreData(std::string_view reason)
{
    return fill(noRestoreDataText, {reason});
}
// names: the archives, already joined with ", ".
inline std::string notRestoredSentence(std::string_view names)
{
    return fill(notRestoredText, {names});
}

// --- the work's own stops -------------------------------------------------------
inline constexpr const char* workStoppedText = "работа остановлена";
