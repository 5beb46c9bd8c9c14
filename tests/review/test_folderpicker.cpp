// The folder picker's rules on real temporary sorted folders with real
// bookmarks: the load with its unsorted-subfolder step and sort, the search,
// the time-to-live under an injected clock, a load that waits, a bookmark of a
// removed folder, and the choices with their log lines.

#include "ReviewTestSupport.h"
#include "VideoQueueManagerTestAccess.h"
#include "fakes/CountingFolderScan.h"

#include "categorization/OutputFolderUtils.h"
#include "foundation/Bookmark.h"
#include "foundation/URLUtil.h"
#include "review/FolderPickerModel.h"

#include <QDir>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

using namespace ReviewTest;

// Runs the folder picker against temporary directories and compares its folder list, edit state
// and log lines with fixed expectations. Tests of the model build a Picker, which makes the
// folders, bookmarks their root and hands the model a counting scan and a clock that the test
// moves by hand. A load goes from the bookmark through the scan, the unsorted-subfolder step and
// the sort into the available folders. The log is shared, so a test takes a mark before acting and
// reads just what follows it. The metatype lets the policy enum travel through a data table
// column.
Q_DECLARE_METATYPE(NoVoicenotePolicyEnum)

namespace {

using Folders = QList<QStringList>;

// Members are destroyed in reverse order, so the picker goes first and then the sheet, while the
// scan, the clock and the settings still exist. The model gets raw pointers to the sheet and the
// scan, and its clock function holds this fixture's address, so keep the order and do not move a
// Picker.
struct Picker
{
    SheetFixture f;
    QTemporaryDir root;
    // Time stands still until advance() is called, so the time-to-live checks do not depend on how
    // long a load really takes.
    QDateTime clock = QDateTime(QDate(2024, 5, 3), QTime(12, 0), Qt::UTC);
    CountingFolderScan scan;
    CategorizationOperation op;
    std::unique_ptr<CategorizeVideosSummary> sheet;
    std::unique_ptr<FolderPickerModel> picker;

    // The proposal is what the picker treats as unedited, whether or not such a folder is on disk.
    // With the default, Travel/Japan need not be among the folders.
    explicit Picker(const QStringList &folders, SummaryViewMode mode = SummaryViewMode::review,
                    const QStringList &proposal = {QStringLiteral("Travel"), QStringLiteral("Japan")})
    {
        // mkpath also creates missing parents, so "Trips/Unsorted" puts two folders on disk, Trips
        // and Trips/Unsorted.
        for (const QString &folder : folders)
            QDir(root.path()).mkpath(folder);
        f.settings.setUnsortedSubfolder(QStringLiteral("Unsorted"));
        op = operation(QStringLiteral("/in/kyoto.mp4"), {note(QStringLiteral("zuli travel"))}, proposal);
        // The queue's flow state is made to agree with the sheet's mode before the sheet is built.
        VideoQueueManagerTestAccess::setCategorizationFlowState(
            *f.queue,
            mode == SummaryViewMode::review ? CategorizationFlowState::review() : CategorizationFlowState::preview());
        CategorizeVideosSummaryInputs in = f.inputs(mode, {op});
        // The bookmark is taken while the directory exists. A test can delete the directory
        // afterwards to get a bookmark whose target is gone.
        in.sortedFolder = Bookmark::create(QUrl::fromLocalFile(root.path()));
        sheet = std::make_unique<CategorizeVideosSummary>(in);
        FolderPickerServices services;
        services.folderUtils = &scan;
        // Reads the member at each call instead of capturing a copy, so the model sees a later
        // advance().
        services.now = [this] { return clock; };
        picker = std::make_unique<FolderPickerModel>(sheet.get(), op, services);
    }

    void load(double ttl = FolderPickerModel::kReloadInterval)
    {
        // Waits for the load's coroutine, so a caller can check the result on the next line. With
        // a held scan nothing would release it from here, which is why those tests call open() and
        // poll.
        TestSupport::await(picker->loadAvailableFolders(ttl));
    }

    void advance(int ms) { clock = clock.addMSecs(ms); }
};

// Splits at each slash into path components: "Travel/Japan" becomes {Travel, Japan} and "Work"
// becomes {Work}.
Folders paths(std::initializer_list<const char *> list)
{
    Folders out;
    for (const char *p : list)
        out.append(QString::fromUtf8(p).split(QLatin1Char('/')));
    return out;
}

// Drops what other classes logged in the meantime and keeps the order, so complete lists of lines
// can be compared.
QStringList pickerLines(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines)
        if (line.startsWith(QStringLiteral("[FolderPickerMenu]")))
            out.append(line);
    return out;
}

} // namespace

// Qt Test calls the private slots by name: one ending in _data fills the table for the test it is
// named after, and initTestCase runs once before the tests.
class TestFolderPicker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // clang-format off
    void unsortedStep_data()
    {
        QTest::addColumn<QStringList>("onDisk");
        QTest::addColumn<NoVoicenotePolicyEnum>("policy");
        QTest::addColumn<Folders>("listed");
        // An empty text here means that the unsorted step must log nothing.
        QTest::addColumn<QString>("logged");
        const QString tag = QStringLiteral("[FolderPickerMenu] ");
        // The folders are given out of order, and the added one has to land between Family and
        // Work, so the sort must run after the step.
        QTest::newRow("missing, copied to it: added and sorted in")
            << QStringList{QStringLiteral("Work"), QStringLiteral("Family")} << NoVoicenotePolicyEnum::CopyToUnsortedSubfolder
            << paths({"Family", "Unsorted", "Work"})
            << tag + QStringLiteral("Policy is CopyToUnsortedSubfolder and folder 'Unsorted' not found, adding to list");
        QTest::newRow("missing, preceding reused: only logged")
            << QStringList{QStringLiteral("Work"), QStringLiteral("Family")}
            << NoVoicenotePolicyEnum::ReusePrecedingCategorization << paths({"Family", "Work"})
            << tag + QStringLiteral("Unsorted subfolder 'Unsorted' not found, but policy is ReusePrecedingCategorization, not adding");
        // The match ignores case and the spelling on disk is kept. The order ignores case too: by
        // character code "Work" would come before "unsorted".
        QTest::newRow("on disk in another case")
            << QStringList{QStringLiteral("unsorted"), QStringLiteral("Work")} << NoVoicenotePolicyEnum::CopyToUnsortedSubfolder
            << paths({"unsorted", "Work"}) << QString();
        // Only a top-level folder satisfies the step, so Trips/Unsorted stays in the list and a
        // separate Unsorted is added beside it.
        QTest::newRow("a nested one does not count")
            << QStringList{QStringLiteral("Trips/Unsorted")} << NoVoicenotePolicyEnum::CopyToUnsortedSubfolder
            << paths({"Trips", "Trips/Unsorted", "Unsorted"})
            << tag + QStringLiteral("Policy is CopyToUnsortedSubfolder and folder 'Unsorted' not found, adding to list");
    }
    // clang-format on

    void unsortedStep()
    {
        QFETCH(QStringList, onDisk);
        QFETCH(NoVoicenotePolicyEnum, policy);
        QFETCH(Folders, listed);
        QFETCH(QString, logged);
        Picker p(onDisk);
        // The policy changes after the model was built but before the load, so the load has to
        // read the current setting.
        p.f.settings.setNoVoicenotePolicy(policy);
        const int mark = TestSupport::sharedLogCount();
        p.load();
        QCOMPARE(p.picker->availableFolders(), listed);
        const QStringList lines = pickerLines(TestSupport::sharedLogMessagesSince(mark));
        // The two phrases cover both wordings the step can log in this table, so a row without an
        // expected line fails on either of them.
        const bool anyStepLine = std::any_of(lines.cbegin(), lines.cend(), [](const QString &l) {
            return l.contains(QStringLiteral("Unsorted subfolder")) || l.contains(QStringLiteral("Policy is"));
        });
        if (logged.isEmpty())
            QVERIFY(!anyStepLine);
        else
            QVERIFY2(lines.contains(logged), qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(p.scan.runs, 1);
    }

    void sortsIgnoringCase()
    {
        QCOMPARE(sortedFolderPaths(paths({"b", "C", "a"})), paths({"a", "b", "C"}));
        // A parent comes directly before its children even when the case differs. A plain
        // comparison would put "Family/Garden" ahead of "family", because capitals have lower
        // codes.
        QCOMPARE(sortedFolderPaths(paths({"Travel/Japan", "Travel", "Work", "Family/Garden", "family"})),
                 paths({"family", "Family/Garden", "Travel", "Travel/Japan", "Work"}));
        // Equal keys keep their order.
        const Folders equal{QStringList{QStringLiteral("same")}, QStringList{QStringLiteral("SAME")}};
        QCOMPARE(sortedFolderPaths(equal), equal);
    }

    // clang-format off
    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<Folders>("kept");
        const Folders all = paths({"Family", "Travel", "Travel/Japan", "Work"});
        // Both words must occur, in whatever order: "Travel" alone has no "jap" and is dropped.
        QTest::newRow("words in any order and case") << "jap TRAVEL" << paths({"Travel/Japan"});
        // The search sees the components joined by a slash, so "vel/ja" matches over the boundary
        // in Travel/Japan.
        QTest::newRow("across the slash") << "vel/ja" << paths({"Travel/Japan"});
        // Blanks yield no word to look for, and without a word nothing is filtered out.
        QTest::newRow("blanks only") << "   " << all;
        QTest::newRow("empty") << "" << all;
        QTest::newRow("no match") << "garden" << Folders();
    }
    // clang-format on

    void search()
    {
        QFETCH(QString, search);
        QFETCH(Folders, kept);
        QCOMPARE(filterFolderPaths(paths({"Family", "Travel", "Travel/Japan", "Work"}), search), kept);
    }

    void timeToLive()
    {
        Picker p({QStringLiteral("Work"), QStringLiteral("Family")});
        int mark = TestSupport::sharedLogCount();
        p.load();
        QCOMPARE(p.scan.runs, 1);
        // The very first load also reports an expired time-to-live, although nothing was cached
        // before it.
        QCOMPARE(pickerLines(TestSupport::sharedLogMessagesSince(mark)).first(),
                 QStringLiteral("[FolderPickerMenu] TTL expired (0.5s), reloading folders"));
        QCOMPARE(p.picker->lastLoadedAt(), p.clock);

        // Exactly 500 ms is still within the 0.5 s limit. The cached list is used and a single
        // line is logged.
        p.advance(500);
        mark = TestSupport::sharedLogCount();
        p.load();
        QCOMPARE(p.scan.runs, 1);
        QCOMPARE(pickerLines(TestSupport::sharedLogMessagesSince(mark)),
                 QStringList{QStringLiteral("[FolderPickerMenu] TTL not expired, using cached folders")});

        // At 501 ms the limit is exceeded and the directory is scanned again.
        p.advance(1);
        p.load();
        QCOMPARE(p.scan.runs, 2);
    }

    // clang-format off
    void indexLines_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("five") << 5;
        QTest::newRow("six") << 6;
    }
    // clang-format on

    void indexLines()
    {
        QFETCH(int, count);
        QStringList folders;
        // Single digits keep the sorted order equal to the numeric one; "Folder 10" would sort
        // before "Folder 2".
        for (int i = 0; i < count; ++i)
            folders.append(QStringLiteral("Folder %1").arg(i));
        Picker p(folders);
        // Naming a folder that exists keeps the unsorted step quiet. Otherwise it could add a
        // folder and a line, and the counts below would be off by one.
        p.f.settings.setUnsortedSubfolder(QStringLiteral("Folder 0"));
        const int mark = TestSupport::sharedLogCount();
        p.load();
        const QString tag = QStringLiteral("[FolderPickerMenu] ");
        QStringList expected{
            tag + QStringLiteral("TTL expired (0.5s), reloading folders"),
            tag + QStringLiteral("Starting folder load"),
            tag + QStringLiteral("Resolving sortedFolder bookmark"),
            tag + QStringLiteral("Extracting folder data from: ") + QUrl::fromLocalFile(p.root.path()).path(),
            tag + QStringLiteral("Successfully loaded %1 available folders").arg(count),
        };
        // The log lists at most five folders. arg() replaces both %1 marks, so i = 2 gives "[2]:
        // Folder 2".
        for (int i = 0; i < 5; ++i)
            expected.append(tag + QStringLiteral("  [%1]: Folder %1").arg(i));
        // The text is right for six folders only (6 - 5 = 1); a row with more needs a computed
        // number.
        if (count > 5)
            expected.append(tag + QStringLiteral("  ... and 1 more"));
        QCOMPARE(pickerLines(TestSupport::sharedLogMessagesSince(mark)), expected);
    }

    void openingWhileASlowLoadRuns()
    {
        Picker p({QStringLiteral("Work"), QStringLiteral("Family")});
        // The scan must be held before open(), so that the load is still running when the second
        // open() comes.
        p.scan.held = true;
        const int mark = TestSupport::sharedLogCount();
        p.picker->open();
        // open() returns before its load is done, so the state is polled while the event loop
        // runs. The dropdown waits for this first load.
        QTRY_VERIFY(p.picker->isLoading());
        QVERIFY(!p.picker->showingDropdown());

        // A second open() finds the load running, starts no other one and shows the dropdown at
        // once with a list that is still empty.
        p.picker->open();
        QTRY_VERIFY(p.picker->showingDropdown());
        QVERIFY(p.picker->isLoading());
        QVERIFY(p.picker->availableFolders().isEmpty());
        QVERIFY(TestSupport::sharedLogMessagesSince(mark).contains(
            QStringLiteral("[FolderPickerMenu] Already loading, skipping")));

        p.scan.open();
        QTRY_COMPARE(p.picker->availableFolders(), paths({"Family", "Work"}));
        QTRY_VERIFY(!p.picker->isLoading());
        QCOMPARE(p.scan.runs, 1);
        QCOMPARE(p.picker->isSearchFieldFocused(), true);
        // The identity reads 2 after two calls to open(), although they shared one scan.
        QCOMPARE(p.picker->popoverIdentity(), 2);
    }

    // A picker that goes away mid-load (its table closed) touches nothing
    // when the scan ends, and the folder's access is still given back.
    void pickerGoneMidLoad()
    {
        Picker p({QStringLiteral("Work")});
        p.scan.held = true;
        p.picker->open();
        // A run count of 1 shows that the scan has begun, so the picker is destroyed in the middle
        // of it and not before. The folder's access is held at this point.
        QTRY_COMPARE(p.scan.runs, 1);
        const QUrl folder = QUrl::fromLocalFile(p.root.path());
        QCOMPARE(URLUtil::securityScopeRefCount(folder), 1);
        p.picker.reset();
        p.scan.open();
        QTRY_COMPARE(URLUtil::securityScopeRefCount(folder), 0);
        QTest::qWait(20); // the scan ends behind the gone picker: nothing may touch it
    }

    void removedFolder()
    {
        Picker p({QStringLiteral("Work")});
        QVERIFY(p.root.remove());
        // This edit is stored on the sheet before the load and must survive its failure.
        p.sheet->setRelativePathFor(p.op, {QStringLiteral("Work")});
        const int mark = TestSupport::sharedLogCount();
        p.load();
        QVERIFY(p.picker->availableFolders().isEmpty());
        // The loading flag may be cleared slightly after the awaited call returns, so the test
        // grants it time.
        QVERIFY(!p.picker->isLoading() || QTest::qWaitFor([&] { return !p.picker->isLoading(); }));
        const QList<LogEntry> entries = TestSupport::sharedLogEntries().mid(mark);
        const auto failure = std::find_if(entries.cbegin(), entries.cend(), [](const LogEntry &e) {
            return e.message.startsWith(QStringLiteral("[FolderPickerMenu] Failed to load available folders: "));
        });
        // QVERIFY leaves the test when it fails, so the iterator is not dereferenced at the end of
        // the list.
        QVERIFY(failure != entries.cend());
        QCOMPARE(failure->severity, LogSeverity::error);
        // The load fails at the bookmark, before a scan is started.
        QCOMPARE(p.scan.runs, 0);
        QVERIFY(p.picker->isEdited());
        // No retry within half a second.
        p.advance(300);
        const int again = TestSupport::sharedLogCount();
        p.load();
        // A failed load also starts the time-to-live: 300 ms later the empty list still counts as
        // cached.
        QCOMPARE(pickerLines(TestSupport::sharedLogMessagesSince(again)),
                 QStringList{QStringLiteral("[FolderPickerMenu] TTL not expired, using cached folders")});
    }

    void choices()
    {
        Picker p({QStringLiteral("Work"), QStringLiteral("Travel/Japan")});
        const QString id = p.op.id.toString(QUuid::WithoutBraces).toUpper();
        const QString change = QStringLiteral("[CategorizeVideosSummary] Folder changed for operation ") + id
            + QStringLiteral(": Travel/Japan -> ");
        p.picker->setShowingDropdown(true);
        int mark = logMark();
        p.picker->chooseFolder({QStringLiteral("Work")});
        QVERIFY(p.picker->isEdited());
        QCOMPARE(p.picker->relativePath(), QStringList{QStringLiteral("Work")});
        QCOMPARE(p.picker->displayText(), QStringLiteral("Work"));
        QVERIFY(!p.picker->showingDropdown());
        // Choosing logs one line, from the sheet and not from the picker. The extra parentheses
        // keep the macro from splitting the braced list at its comma.
        QCOMPARE(
            logSince(mark,
                     (QStringList{QStringLiteral("[CategorizeVideosSummary]"), QStringLiteral("[FolderPickerMenu]")})),
            QStringList{change + QStringLiteral("Work")});

        // The proposal chosen again removes the edit.
        p.picker->chooseFolder(p.op.relativePath);
        QVERIFY(!p.picker->isEdited());
        // The display joins components with " / ", while the log lines use a plain "/".
        QCOMPARE(p.picker->displayText(), QStringLiteral("Travel / Japan"));

        p.picker->chooseFolder({QStringLiteral("Work")});
        mark = logMark();
        p.picker->reset();
        QVERIFY(!p.picker->isEdited());
        // The picker's line comes before the sheet's. The left side of the sheet's line is the
        // proposal, not the folder being replaced, so a reset from Work reads "Travel/Japan ->
        // Travel/Japan".
        QCOMPARE(
            logSince(mark,
                     (QStringList{QStringLiteral("[CategorizeVideosSummary]"), QStringLiteral("[FolderPickerMenu]")})),
            (QStringList{QStringLiteral("[FolderPickerMenu] Reset clicked, reverting to original: Travel/Japan"),
                         change + QStringLiteral("Travel/Japan")}));
    }

    void emptyProposal()
    {
        Picker review({QStringLiteral("Work")}, SummaryViewMode::review, {});
        QCOMPARE(review.picker->displayText(), QStringLiteral("(Select folder)"));
        QVERIFY(!review.picker->showAskZuliOption());
        review.picker->chooseFolder({QStringLiteral("Work")});
        const int mark = logMark();
        review.picker->reset();
        QVERIFY(!review.picker->isEdited());
        // With an empty proposal the path after the colon is empty, and the trailing blank remains
        // part of the line.
        QCOMPARE(
            logSince(mark,
                     (QStringList{QStringLiteral("[CategorizeVideosSummary]"), QStringLiteral("[FolderPickerMenu]")}))
                .first(),
            QStringLiteral("[FolderPickerMenu] Reset clicked, reverting to original: "));

        // The same empty proposal gives the agent option in preview mode, where review mode shows
        // a request to select a folder.
        Picker preview({QStringLiteral("Work")}, SummaryViewMode::preview, {});
        QVERIFY(preview.picker->showAskZuliOption());
        QCOMPARE(preview.picker->displayText(), QStringLiteral("Let Zuli choose"));
        preview.picker->chooseFolder({QStringLiteral("Work")});
        // Choosing the agent drops the edit, which leads back to the empty proposal.
        preview.picker->chooseAgent();
        QVERIFY(!preview.picker->isEdited());
        QCOMPARE(preview.picker->relativePath(), QStringList());
    }
};

// Runs without a GUI application object. The moc output is included after the class because
// Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TestFolderPicker)
#include "test_folderpicker.moc"
