// The real window in this test process, driven with messages as the system
// delivers them; the operations behind the clicks are stand-ins.
#include "WindowFixture.h"

#include <new>
#include <stdexcept>

namespace {

using namespace windowtest;

TEST_F(WindowTest, OpensAtTheFixedClientSizeWithItsTitleAndZones)
{
    RECT client;
    GetClientRect(window, &client);
    // GetClientRect gives left and top as 0, so right and bottom are the width and the height.
    EXPECT_EQ(client.right, 760);
    EXPECT_EQ(client.bottom, 620);
    wchar_t title[128];
    GetWindowTextW(window, title, 128);
    EXPECT_STREQ(title, L"Русификатор 4.0 — Marrowtide Grimsail Everdusk");
    wchar_t name[64];
    GetClassNameW(window, name, 64);
    EXPECT_STREQ(name, L"ZELTOWnd3");
    LONG style = GetWindowLongW(window, GWL_STYLE);
    // Without these two bits the player can neither drag the border nor maximise the window, so
    // the client size stays as created.
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
    EXPECT_EQ(zoneIds(), (std::vector<int>{1, 2, 3, 4})) << "the first paint registered the install card's zones";
}

TEST_F(WindowTest, CloseIsRefusedWhileBusyAndAcceptedAfter)
{
    // Set by hand with no worker running, so only the window's own answer to WM_CLOSE is under
    // test.
    shared().busy = true;
    EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(quitPosted());
    EXPECT_TRUE(IsWindow(window));
    shared().busy = false;
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(quitPosted());
    EXPECT_TRUE(IsWindow(window)) << "the loop ends; the window is not destroyed first";
}

TEST_F(WindowTest, CursorIsAHandOverAZoneOnlyWhileIdle)
{
    // WM_SETCURSOR carries a hit code and a mouse message but no point, so a move has to come
    // first to put the mouse over a zone.
    SendMessageW(window, WM_MOUSEMOVE, 0, at(browse.x, browse.y));
    // A result of 1 tells the system that the cursor is already chosen and stops further handling.
    EXPECT_EQ(SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    shared().busy = true;
    SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCAPTION, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
    shared().busy = false;
    // Idle and in the client area again, so only the missing zone under the mouse can make this an
    // arrow.
    SendMessageW(window, WM_MOUSEMOVE, 0, at(nowhere.x, nowhere.y));
    SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(WindowTest, EachZoneReachesItsAction)
{
    // click sends its messages from the window's own thread, so the action has run by the time it
    // returns and the results can be read at once.
    click(browse);
    EXPECT_EQ(record.picks, 1);
    EXPECT_EQ(shared().exePath, pickResult);

    // SetUp starts with optUninstaller on and optActors off, so one click on each turns them to
    // opposite values.
    click(firstToggle);
    EXPECT_FALSE(shared().optUninstaller);
    click(secondToggle);
    EXPECT_TRUE(shared().optActors);

    // A cancelled dialog changes nothing.
    pickResult.clear();
    click(browse);
    EXPECT_EQ(record.picks, 2);
    // Compared with the literal path, because pickResult has just been emptied.
    EXPECT_EQ(shared().exePath, "C:\\Игры & 100% моды\\MTGrimsail.exe");

    click(nowhere);
    EXPECT_EQ(record.picks, 2);
    EXPECT_EQ(record.installs, 0);
}

TEST_F(WindowTest, PrimaryButtonWithoutAPathOnlyAsksForOne)
{
    // SetUp cleared exePath. The refusal comes inside the click, with no worker started, so there
    // is nothing to wait for.
    click(installButton);
    WindowSnapshot s = now();
    EXPECT_EQ(s.statusText, "Сначала укажите MTGrimsail.exe");
    EXPECT_EQ(s.statusKind, statusError);
    EXPECT_FALSE(shared().busy);
    EXPECT_TRUE(record.boxes.empty());
}

TEST_F(WindowTest, TwoQuickClicksStartOneWorkerAndNothingFiresWhileBusy)
{
    shared().exePath = "C:\\game\\MTGrimsail.exe";
    click(installButton);
    EXPECT_TRUE(shared().busy) << "busy is set before the click returns";
    click(installButton);
    click(firstToggle);
    // Had the click worked, the toggle would have gone from its initial true to false.
    EXPECT_TRUE(shared().optUninstaller) << "no action while busy";
    EXPECT_FALSE(quitPosted());
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(quitPosted());
    for (int i = 0; i < 200 && now().progress != 45; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(now().progress, 45);
    EXPECT_EQ(now().statusText, "Русификация: DataPC_voice_eng.vpak");
    // The gate stays open for the rest of a test once released; later operations pass it without
    // stopping.
    release();
    waitIdle();
    EXPECT_EQ(record.installs, 1);
}

TEST_F(WindowTest, SuccessfulInstallHidesTheButtonUntilAnOptionChanges)
{
    shared().exePath = "C:\\game\\MTGrimsail.exe";
    release();
    click(installButton);
    waitIdle();
    WindowSnapshot s = now();
    EXPECT_TRUE(s.finished);
    EXPECT_EQ(s.progress, 100);
    EXPECT_EQ(s.statusKind, statusSuccess);
    EXPECT_EQ(s.statusText, "Готово! Игра полностью на русском языке. Йо-хо-хо и бутылка рома!");
    ASSERT_EQ(record.boxes.size(), 1u);
    EXPECT_EQ(record.boxes[0], "Готово|Игра полностью на русском языке.\n\nЙо-хо-хо и бутылка рома!");
    // Zone 4, the primary button, is gone from the list, so the next click lands on its old place
    // and reaches no action.
    EXPECT_EQ(zoneIds(), (std::vector<int>{1, 2, 3}));
    click(installButton);
    EXPECT_EQ(record.installs, 1);

    // A changed option clears finished, and the paint at the end of click() puts zone 4 back
    // before the next click needs it.
    click(secondToggle);
    EXPECT_FALSE(shared().finished);
    EXPECT_EQ(zoneIds(), (std::vector<int>{1, 2, 3, 4}));
    click(installButton);
    waitIdle();
    EXPECT_EQ(record.installs, 2);
}

TEST_F(WindowTest, FailedInstallHidesTheBarAndShowsTheError)
{
    shared().exePath = "C:\\game\\MTGrimsail.exe";
    engineResult = fail("русификация уже установлена");
    release();
    click(installButton);
    waitIdle();
    WindowSnapshot s = now();
    EXPECT_EQ(s.progress, 0);
    EXPECT_EQ(s.statusText, "Ошибка: русификация уже установлена");
    EXPECT_EQ(s.statusKind, statusError);
    EXPECT_FALSE(s.finished);
    ASSERT_EQ(record.boxes.size(), 1u);
    // The box has the word for the error as its caption, so its text is the bare reason without
    // the prefix of the status line.
    EXPECT_EQ(record.boxes[0], "Ошибка|русификация уже установлена");
    EXPECT_EQ(zoneIds(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(WindowTest, FailedRestoreKeepsItsPercentAndCanBeRetried)
{
    uninstallMode = true;
    UpdateWindow(window);
    // The window was first painted as the install card. UpdateWindow paints only when some area is
    // invalid, so without this call the zones would still be the old card's and the click would
    // miss the button.
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    EXPECT_EQ(zoneIds(), (std::vector<int>{4}));
    engineResult = fail("нет резервной копии DataPC_voice_eng.vpak");
    release();
    click(restoreButton);
    waitIdle();
    WindowSnapshot s = now();
    EXPECT_EQ(s.progress, 65);
    EXPECT_EQ(s.statusText, "Ошибка: нет резервной копии DataPC_voice_eng.vpak");
    EXPECT_EQ(record.selfDeletes, 0);
    EXPECT_FALSE(quitPosted());

    // An empty result is a success, so the same button now runs the restore to its end.
    engineResult = {};
    click(restoreButton);
    waitIdle();
    EXPECT_EQ(record.restores, 2);
    EXPECT_EQ(now().statusText, "Английский оригинал восстановлен.");
    EXPECT_EQ(record.selfDeletes, 1);
    ASSERT_EQ(record.boxes.size(), 2u);
    EXPECT_EQ(record.boxes[1], "Готово|Английский оригинал восстановлен.");
    // The worker posts the close request after clearing busy, so the window takes
    // it as a close: the loop would end.
    bool quit = false;
    // The wait above can end on the cleared busy before the close request has arrived, so this
    // pumps and looks again, up to 200 times with 10 ms between.
    for (int i = 0; i < 200 && !quit; ++i) {
        pump();
        quit = quitPosted();
        if (!quit)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(quit);
}

// An install that finds our own voice-over of another release asks once, before
// any change: «Нет» leaves the refusal in the status line and runs nothing more,
// «Да» runs the replace, whose success and notes reach the final box. Other
// refusals ask nothing.
TEST_F(WindowTest, OurOtherReleaseAsksOnceAndReplacesOnlyOnYes)
{
    const std::string refusal = "файл DataPC_boot_sound_eng.vpak: установлена другая версия или другой вариант "
                                "русификации — чтобы заменить её этой, запустите установку с ключом --replace (в "
                                "окне ответьте «Да» на вопрос о замене)";
    // The leading question mark is put there by the fixture's ask hook, to tell a question from a
    // final box in the same list.
    const std::string question = "?Замена русификации|Установлена другая версия русификации. Вернуть оригинал из "
                                 "резервной копии и установить эту?";
    shared().exePath = "C:\\game\\MTGrimsail.exe";
    // The cause goes with the text here; the failure at the end of this test is made without one
    // and brings no question.
    engineResult = fail(refusal, Cause::ourVoiceOver);
    release();

    answer = false;
    click(installButton);
    waitIdle();
    WindowSnapshot no = now();
    // The question is the only box: after a «Нет» no error box follows, and the refusal is told in
    // the status line alone.
    EXPECT_EQ(record.boxes, (std::vector<std::string>{question}));
    EXPECT_EQ(record.replaces, 0);
    EXPECT_EQ(no.statusText, "Ошибка: " + refusal);
    EXPECT_EQ(no.statusKind, statusError);
    EXPECT_EQ(no.progress, 0);
    EXPECT_FALSE(no.finished);
    EXPECT_EQ(zoneIds(), (std::vector<int>{1, 2, 3, 4}));

    answer = true;
    replaceOutcome = Outcome{{"старая резервная копия удалена не вся"}, false};
    click(installButton);
    waitIdle();
    WindowSnapshot yes = now();
    // Each click tries the plain install first, and the replace runs only after that is refused,
    // so two clicks make two installs but one replace.
    EXPECT_EQ(record.installs, 2);
    EXPECT_EQ(record.replaces, 1);
    // One question from the first click, then a question and the final box from the second.
    ASSERT_EQ(record.boxes.size(), 3u);
    EXPECT_EQ(record.boxes[1], question);
    EXPECT_EQ(record.boxes[2], "Готово|Игра полностью на русском языке.\n\nЙо-хо-хо и бутылка рома!"
                               "\n\nстарая резервная копия удалена не вся");
    EXPECT_TRUE(yes.finished);
    EXPECT_EQ(yes.progress, 100);
    EXPECT_EQ(yes.statusKind, statusSuccess);

    // A failed replace is reported as any failed install.
    click(secondToggle);
    // The toggle above cleared finished and brought the button back. The install is still refused
    // with the same cause and the answer is still yes, so this click adds a question as box 3 and
    // the error as box 4.
    replaceOutcome = fail("русификацию нельзя заменить, ничего не изменено: резервная копия не вернёт x");
    click(installButton);
    waitIdle();
    ASSERT_EQ(record.boxes.size(), 5u);
    EXPECT_EQ(record.boxes[4], "Ошибка|русификацию нельзя заменить, ничего не изменено: резервная копия не вернёт x");
    EXPECT_EQ(now().progress, 0);

    // Another mod's archive is no question.
    engineResult = fail("файл DataPC_boot_sound_eng.vpak изменён другим модом — сначала верните оригинал");
    click(installButton);
    waitIdle();
    // Only the error box is added to the five before it; a question would have made seven.
    ASSERT_EQ(record.boxes.size(), 6u);
    EXPECT_TRUE(record.boxes[5].starts_with("Ошибка|")) << record.boxes[5];
    EXPECT_EQ(record.replaces, 2);
}

// What an operation tells beside its success reaches the final box, after its own
// words; a restore that leaves part of its set keeps the copy beside it.
TEST_F(WindowTest, NotesOfAFinishedOperationReachTheFinalBox)
{
    shared().exePath = "C:\\game\\MTGrimsail.exe";
    // The notes follow the operation's own words in this order, each after an empty line.
    outcome.notes = {"первое", "второе"};
    release();
    click(installButton);
    waitIdle();
    ASSERT_EQ(record.boxes.size(), 1u);
    EXPECT_EQ(record.boxes[0], "Готово|Игра полностью на русском языке.\n\nЙо-хо-хо и бутылка рома!"
                               "\n\nпервое\n\nвторое");

    uninstallMode = true;
    shared().finished = false; // the uninstaller copy starts afresh
    // The flag set here is what keeps the copy: a restore that succeeds with the default outcome
    // calls scheduleSelfDelete once, this one must not call it.
    outcome = {{"папка осталась"}, true};
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    click(restoreButton);
    waitIdle();
    ASSERT_EQ(record.boxes.size(), 2u);
    EXPECT_EQ(record.boxes[1], "Готово|Английский оригинал восстановлен.\n\nпапка осталась");
    EXPECT_EQ(record.selfDeletes, 0);
}

TEST_F(WindowTest, FinishedRestoreTakesNoSecondClick)
{
    uninstallMode = true;
    release();
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    click(restoreButton);
    waitIdle();
    EXPECT_EQ(record.restores, 1);
    EXPECT_TRUE(shared().finished);
    EXPECT_EQ(zoneIds(), std::vector<int>{}) << "the finished card offers no button";

    // A click that lands before the next paint, on the zone of the busy card.
    onAction(window, zonePrimary);
    EXPECT_FALSE(shared().busy);
    // Should a worker have been started after all, it has ended here, so the counts below cannot
    // change any more.
    joinWorker();
    EXPECT_EQ(record.restores, 1);
    ASSERT_EQ(record.boxes.size(), 1u);
    EXPECT_EQ(record.boxes[0], "Готово|Английский оригинал восстановлен.");
}

TEST_F(WindowTest, CloseWaitsUntilTheCopyIsHandedToItsRemover)
{
    uninstallMode = true;
    holdSelfDelete = true;
    release();
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    click(restoreButton);
    for (int i = 0; i < 500 && !inSelfDelete; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(inSelfDelete);
    // The success text is already up while the operation still counts as busy; busy may be cleared
    // only after the copy has been handed over.
    EXPECT_EQ(now().statusText, "Английский оригинал восстановлен.");
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(quitPosted()) << "the restore still runs: the close is refused";

    holdSelfDelete = false;
    joinWorker(); // what the program does after its loop: the worker has ended when this returns
    EXPECT_FALSE(shared().busy);
    EXPECT_EQ(record.selfDeletes, 1);
    // The worker's close request was posted, so it waits in this thread's queue until the pump
    // dispatches it.
    pump();
    EXPECT_TRUE(quitPosted()) << "the worker's own close request ends the loop";
}

TEST_F(WindowTest, AnExceptionInTheWorkerIsReportedAsAFailure)
{
    struct Case {
        const char* name;
        bool restore;
        std::function<void()> thrower;
        const char* text;
    } cases[] = {
        {"install, out of memory", false, [] { throw std::bad_alloc(); }, "недостаточно памяти"},
        {"install, library error", false, [] { throw std::runtime_error("resource deadlock would occur"); },
         "resource deadlock would occur"},
        {"restore, out of memory", true, [] { throw std::bad_alloc(); }, "недостаточно памяти"},
        {"restore, unknown", true, [] { throw 42; }, "непредвиденная ошибка"},
    };
    release();
    for (const Case& c : cases) {
        uninstallMode = c.restore;
        shared().exePath = "C:\\game\\MTGrimsail.exe";
        engineThrows = c.thrower;
        // Emptied in each round, so that box 0 below belongs to this case.
        record.boxes.clear();
        // The card may differ from the previous round's, as between the second and third case, and
        // its zones must be rebuilt before the click.
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
        click(c.restore ? restoreButton : installButton);
        waitIdle();
        joinWorker();
        WindowSnapshot s = now();
        EXPECT_EQ(s.statusText, std::string("Ошибка: ") + c.text) << c.name;
        EXPECT_EQ(s.statusKind, statusError) << c.name;
        EXPECT_FALSE(s.finished) << c.name;
        // An exception leaves the bar as an ordinary failure does: 65 stays for a restore, an
        // install falls from 45 to 0.
        EXPECT_EQ(s.progress, c.restore ? 65 : 0) << c.name;
        ASSERT_EQ(record.boxes.size(), 1u) << c.name;
        EXPECT_EQ(record.boxes[0], std::string("Ошибка|") + c.text) << c.name;
        EXPECT_FALSE(quitPosted()) << c.name;
    }
    EXPECT_EQ(record.installs, 2);
    EXPECT_EQ(record.restores, 2);
    // No restore succeeded, so the copy was never handed to its remover.
    EXPECT_EQ(record.selfDeletes, 0);
}

TEST_F(WindowTest, ControlCharactersInATextShowAsReplacementCharacters)
{
    using namespace std::string_literals;
    shared().exePath = "C:\\game\\MTGrimsail.exe";
    // The zero character is joined on as a separate char, since a plain literal converted to a
    // string would end at it. It makes three control characters with the bell and the line feed,
    // and three replacement characters are expected.
    installProgress = "Русификация: voice"s + '\0' + "\a\n.vpak";
    // Here the zero and the escape character are replaced, two in all; the [2J after them is
    // printable and stays as it is.
    engineResult = fail("повреждена запись «voice"s + '\0' + "\x1B[2J.vpak»");
    // The gate is still closed, so the progress text stays in the status line until release() and
    // can be read before the error takes its place.
    click(installButton);
    for (int i = 0; i < 200 && now().progress != 45; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(now().statusText, "Русификация: voice\uFFFD\uFFFD\uFFFD.vpak");
    release();
    waitIdle();
    EXPECT_EQ(now().statusText, "Ошибка: повреждена запись «voice\uFFFD\uFFFD[2J.vpak»");
    ASSERT_EQ(record.boxes.size(), 1u);
    // The box gets the same replacement as the status line, which matters because a zero character
    // would cut short a text passed as a C string.
    EXPECT_EQ(record.boxes[0], "Ошибка|повреждена запись «voice\uFFFD\uFFFD[2J.vpak»");
}

} // namespace
