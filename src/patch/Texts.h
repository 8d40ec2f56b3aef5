// Every sentence of the engine that reaches the player, each named once. The
// headers of Install, Uninstall, BackupSet and the rest name these in their lists
// of errors; the tests compare against them. The callers show the texts unchanged.
//
// The naming rule: a sentence `x` has its words in `xText` (`%s` takes a name as
// given, `%d` a number, `%v` a reason passed through) and, where it has places to
// fill, its filler `x()`. The filler of a sentence that code tells apart from
// others returns the Error with its kind (`Cause`), so code decides by the kind
// and the words may change freely; every other filler returns the text.
#pragma once

#include "base/Error.h"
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
// A store file (named inside "patchdata/") that does not hash to the digest the
// build recorded: the download or the disk under it is damaged.
inline constexpr const char* damagedStoreText = "русификатор повреждён (%s) — скачайте его заново";

inline std::string noPatchData(std::string_view reason)
{
    return fill(noPatchDataText, {reason});
}
inline std::string storeMissing(std::string_view name)
{
    return fill(storeMissingText, {name});
}
inline Error damagedPatch(std::string_view name)
{
    return {fill(damagedPatchText, {name}), Cause::damagedInstaller};
}
inline Error damagedStore(std::string_view name)
{
    return {fill(damagedStoreText, {name}), Cause::damagedInstaller};
}

// --- the readers' and the compressors' own failures -----------------------------
// A zlib stream that does not decode; %v is zlib's reason, or one of the two
// below.
inline constexpr const char* zlibDamagedText = "поток zlib повреждён: %v";
inline constexpr const char* zlibUnexpectedEndText = "неожиданный конец данных";
inline constexpr const char* zlibNeedsDictionaryText = "требуется предустановленный словарь";
inline constexpr const char* zlibCodeText = "код %d";
inline constexpr const char* zlibInflateStartText = "не удалось запустить распаковку zlib";
inline constexpr const char* zlibDeflateStartText = "не удалось запустить сжатие zlib";
inline constexpr const char* zlibDeflateFailedText = "ошибка сжатия zlib";
// A reading of an archive given up because another part of the same work failed
// first; that failure is the one reported.
inline constexpr const char* readingStoppedText = "чтение архива прервано";
inline constexpr const char* jsonSyntaxText = "ошибка JSON: %v";
inline constexpr const char* jsonTooDeepText = "ошибка JSON: значения вложены глубже %d уровней";
// where: the value at fault; wanted and the last place: the kinds of value.
inline constexpr const char* jsonKindText = "ошибка JSON: %s — ожидалось %s, а не %s";
inline constexpr const char* jsonNumberRangeText = "ошибка JSON: %s — число вне диапазона 64-битного целого";

inline std::string zlibDamaged(std::string_view reason)
{
    return fill(zlibDamagedText, {reason});
}
inline std::string zlibCode(std::int64_t code)
{
    return fill(zlibCodeText, {decimal(code)});
}
inline std::string jsonSyntax(std::string_view reason)
{
    return fill(jsonSyntaxText, {reason});
}
inline std::string jsonTooDeep(std::int64_t depth)
{
    return fill(jsonTooDeepText, {decimal(depth)});
}
inline std::string jsonKind(std::string_view where, std::string_view wanted, std::string_view found)
{
    return fill(jsonKindText, {where, wanted, found});
}
inline std::string jsonNumberRange(std::string_view where)
{
    return fill(jsonNumberRangeText, {where});
}

// --- the game folder and its archives -------------------------------------------
inline constexpr const char* notGameFolderText = "рядом с exe нет DataPC_boot_sound_eng.vpak";
inline constexpr const char* archiveMissingText = "не найден %s";
inline constexpr const char* wrongVersionText = "не та версия игры: %s весит %d, ожидалось %d";
inline constexpr const char* changedByAnotherModText = "файл %s изменён другим модом — сначала верните оригинал";
inline constexpr const char* alreadyInstalledText = "русификация уже установлена";
// An archive that holds our own voice-over of another release or variant (its
// digest is what the set beside the game recorded, or another variant's
// "sha_new"), not another mod's. Where the set names the archive, the replace
// (restore, then install) is the way on (Cause::ourVoiceOver).
inline constexpr const char* ourOtherInstallText =
    "файл %s: установлена другая версия или другой вариант русификации — чтобы заменить её этой, запустите "
    "установку с ключом --replace (в окне ответьте «Да» на вопрос о замене)";
// The same where no set can undo it (it was installed without backup).
inline constexpr const char* ourWithoutBackupText =
    "файл %s: установлена другая версия или другой вариант русификации без резервной копии — оригинал вернёт "
    "только проверка целостности файлов игры, после неё запустите установку снова";
// A replace whose set would not bring every archive back: refused before any
// change; %s each archive with the restore's reason, "; " between them.
inline constexpr const char* replaceRefusedText =
    "русификацию нельзя заменить, ничего не изменено: резервная копия не вернёт %s";
// A replace whose restore is done but whose old set could not be removed whole.
inline constexpr const char* replaceSetLeftText =
    "оригинал возвращён, но папку %s не удалось очистить (%v) — закройте программы, которые держат её файлы, и "
    "запустите установку снова";
// An archive held against writing, for now: closing the game helps.
inline constexpr const char* noAccessText = "нет доступа к %s (закройте игру): %v";
// Where the system refuses writing (a protected folder such as Program Files, a
// read-only volume), closing the game does not help.
// A file whose own read-only mark refuses writing (Cause::readOnly): the mark
// refuses administrators too and moves with the folder, so only the player's
// clearing it helps. The engine refuses rather than clear it: the mark is the
// player's (a copy from a disc, or one set on purpose).
inline constexpr const char* readOnlyFileText =
    "файл %s только для чтения — снимите этот атрибут в свойствах файла и запустите русификатор снова";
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
inline Error changedByAnotherMod(std::string_view name)
{
    return {fill(changedByAnotherModText, {name}), Cause::anotherMod};
}
inline Error ourOtherInstall(std::string_view name)
{
    return {fill(ourOtherInstallText, {name}), Cause::ourVoiceOver};
}
// Our own, but not the replace's to undo: the kind of another variant's.
inline Error ourWithoutBackup(std::string_view name)
{
    return {fill(ourWithoutBackupText, {name}), Cause::otherVariant};
}
inline std::string replaceRefused(std::string_view archives)
{
    return fill(replaceRefusedText, {archives});
}
inline std::string replaceSetLeft(std::string_view folder, std::string_view reason)
{
    return fill(replaceSetLeftText, {folder, reason});
}
inline std::string noAccess(std::string_view name, std::string_view reason)
{
    return fill(noAccessText, {name, reason});
}
inline std::string readOnlyFile(std::string_view name)
{
    return fill(readOnlyFileText, {name});
}
inline std::string writingRefused(std::string_view name, std::string_view reason)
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
// Every archive not brought back is held by another program, for now.
inline constexpr const char* notRestoredHeldText =
    "не удалось вернуть оригинал: %s — файлы заняты другой программой: закройте игру и запустите восстановление снова";
// A backup folder whose parent holds no game: the set was taken out of its game.
inline constexpr const char* setOutsideGameText =
    "папка %s лежит не в папке игры (рядом с ней нет DataPC_boot_sound_eng.vpak) — верните её в папку игры, "
    "туда, где MTGrimsail.exe, и запустите восстановление оттуда";
// An archive that the set cannot bring back and that holds none of the voice-over
// (a game update replaced it): a progress line of the restore.
inline constexpr const char* leftAsIsText =
    "%s: русской озвучки в нём нет (файл заменён обновлением игры или другой программой) — оставлен как есть";
// After the restore: the same archives, for the final report.
inline constexpr const char* leftAsIsNoteText =
    "оставлены как есть, русской озвучки в них нет (файлы заменены обновлением игры или другой программой): %s";
// After a successful restore: part of the set could not be removed.
inline constexpr const char* setLeftText =
    "папка %s удалена не полностью (%v) — оригиналы уже на месте, эту папку можно удалить вручную";
// After a successful restore: the set's files are gone, the player's stay.
inline constexpr const char* otherFilesKeptText =
    "в папке %s есть и другие файлы, не от русификатора — они оставлены на месте вместе с папкой";

// error: why the file could not be read; its kind tells held from refused.
inline Error unreadableFile(std::string_view path, const Error& error)
{
    return {fill(unreadableFileText, {path, error.text}), error.cause == Cause::refused ? Cause::refused : Cause::held};
}
inline Error damagedBackup(std::string_view name)
{
    return {fill(damagedBackupText, {name}), Cause::damagedBackup};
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
inline std::string notRestored(std::string_view names)
{
    return fill(notRestoredText, {names});
}

inline std::string notRestoredHeld(std::string_view names)
{
    return fill(notRestoredHeldText, {names});
}
inline std::string setOutsideGame(std::string_view folder)
{
    return fill(setOutsideGameText, {folder});
}
inline std::string leftAsIs(std::string_view name)
{
    return fill(leftAsIsText, {name});
}
// names: the archives, already joined with ", ".
inline std::string leftAsIsNote(std::string_view names)
{
    return fill(leftAsIsNoteText, {names});
}
inline std::string setLeft(std::string_view folder, std::string_view reason)
{
    return fill(setLeftText, {folder, reason});
}
inline std::string otherFilesKept(std::string_view folder)
{
    return fill(otherFilesKeptText, {folder});
}
// --- the game check: what each archive holds, what the set can bring back -----
inline constexpr const char* stateOriginalText = "оригинал";
inline constexpr const char* stateFullText = "русская озвучка (полная)";
inline constexpr const char* stateActorsText = "русская озвучка (голоса актёров)";
inline constexpr const char* stateInterruptedText = "прерванная установка русификации";
inline constexpr const char* stateOtherText = "другая версия игры или другой мод";
inline constexpr const char* stateOurOtherText =
    "русская озвучка другой версии или другого варианта русификации (заменит установка с ключом --replace)";
inline constexpr const char* stateMissingText = "нет файла";
inline constexpr const char* setNoneText = "резервная копия: нет";
inline constexpr const char* setRestoresAllText = "резервная копия: вернёт оригинал всех архивов";
inline constexpr const char* setShortText = "резервная копия: не вернёт %s";

// --- the work's own stops -------------------------------------------------------
inline constexpr const char* workStoppedText = "работа остановлена";
