// The settings window's rules without widgets: the tabs, the folder-name
// test, the files-and-folders rules and the reset, on a real settings store.

#include "SettingsFixture.h"
#include "TestSupport.h"

#include "foundation/Bookmark.h"
#include "foundation/Settings.h"
#include "settingswindow/FilesAndFoldersModel.h"
#include "settingswindow/FolderNameRules.h"
#include "settingswindow/SettingsReset.h"
#include "settingswindow/SettingsTab.h"
#include "settingswindow/TranscriptionModel.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using TestSupport::SettingsFixture;

namespace {

const QString kSlash = QStringLiteral("settings.files_and_folders.validation.invalid_characters_slash");
const QString kQuotes = QStringLiteral("settings.files_and_folders.validation.invalid_characters_quotes");
const QString kColon = QStringLiteral("settings.files_and_folders.validation.invalid_characters_colon");
const QString kDots = QStringLiteral("settings.files_and_folders.validation.invalid_dot_folders");
const QString kEmpty = QStringLiteral("settings.files_and_folders.validation.empty_folder_name");
const QString kUnsortedDefault = QStringLiteral("settings.files_and_folders.unsorted_subfolder.default");

} // namespace

class TestSettingsRules : public QObject
{
    Q_OBJECT

private slots:
    // Five tabs in order with their raw values, keys and icons; only the
    // exact raw values name a tab; the sidebar leaves debug out; the debug
    // title is fixed even where a table would have a text for it.
    void tabs()
    {
        using T = SettingsTab;
        QCOMPARE(SettingsTabs::allCases(),
                 (QList<T>{T::filesAndFolders, T::transcription, T::logs, T::account, T::debug}));
        QCOMPARE(SettingsTabs::sidebar(), (QList<T>{T::filesAndFolders, T::transcription, T::logs, T::account}));
        const QStringList raws{"filesAndFolders", "transcription", "logs", "account", "debug"};
        const QStringList icons{"folder", "doc.text", "list.bullet.rectangle", "person.circle",
                                "wrench.and.screwdriver"};
        for (int i = 0; i < raws.size(); ++i) {
            const T tab = SettingsTabs::allCases().at(i);
            QCOMPARE(SettingsTabs::rawValue(tab), raws.at(i));
            QCOMPARE(SettingsTabs::fromRawValue(raws.at(i)), std::optional<T>(tab));
            QCOMPARE(SettingsTabs::iconName(tab), icons.at(i));
        }
        for (const char *other : {"FilesAndFolders", "Debug", "", " logs", "settings"})
            QVERIFY2(!SettingsTabs::fromRawValue(QString::fromLatin1(other)), other);

        SettingsFixture bare;
        QCOMPARE(SettingsTabs::title(T::transcription, bare.localization.get()),
                 QStringLiteral("settings.transcription.tab_title"));
        QCOMPARE(SettingsTabs::title(T::debug, bare.localization.get()), QStringLiteral("Debug"));

        SettingsFixture german({{"en-US", {{"settings.logs.tab_title", "Logs"}, {"Debug", "Fehlersuche"}}},
                                {"de-DE", {{"settings.logs.tab_title", "Protokolle"}, {"Debug", "Fehlersuche"}}}});
        german.localization->setLocale(QStringLiteral("de-DE"));
        QCOMPARE(SettingsTabs::title(T::logs, german.localization.get()), QStringLiteral("Protokolle"));
        QCOMPARE(SettingsTabs::title(T::debug, german.localization.get()), QStringLiteral("Debug"));
        QVERIFY(!SettingsTabs::titleKey(T::debug));
    }

    // clang-format off
    void folderNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("failure"); // empty: passes

        QTest::newRow("empty") << "" << kEmpty;
        QTest::newRow("slash") << "Family/Trips" << kSlash;
        QTest::newRow("backslash") << "Family\\Trips" << kSlash;
        QTest::newRow("quotation mark") << "The \"best\"" << kQuotes;
        QTest::newRow("apostrophe") << "Ann's" << kQuotes;
        QTest::newRow("grave accent") << "a`b" << kQuotes;
        QTest::newRow("colon") << "10:30" << kColon;
        QTest::newRow("dot") << "." << kDots;
        QTest::newRow("two dots") << ".." << kDots;
        QTest::newRow("slash before colon") << "a:b/c" << kSlash;
        QTest::newRow("quotes before colon") << "a:'b'" << kQuotes;
        QTest::newRow("three dots") << "..." << QString();
        QTest::newRow("typographic quotes") << "\u201cBest\u201d \u2018of\u2019" << QString();
        QTest::newRow("dots with more") << "..x" << QString();
        QTest::newRow("plain") << "Unsorted clips" << QString();
        // Untrimmed, a blank makes ".." another name; commits trim first.
        QTest::newRow("untrimmed dots") << " .. " << QString();
    }
    // clang-format on

    void folderNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, failure);
        const std::optional<QString> key = folderNameFailureKey(name);
        QCOMPARE(key.value_or(QString()), failure);
        QCOMPARE(isValidFolderName(name), failure.isEmpty());
    }

    // clang-format off
    void commit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("failure"); // empty: stored trimmed and saved
        QTest::addColumn<QString>("stored");

        QTest::newRow("blanks around") << "  Later \t" << QString() << "Later";
        QTest::newRow("only blanks") << "   " << kEmpty << "   ";
        QTest::newRow("line break") << "\n" << kEmpty << "\n";
        QTest::newRow("dots in blanks") << " .. " << kDots << " .. ";
        QTest::newRow("slash and colon") << "a/b:c" << kSlash << "a/b:c";
        QTest::newRow("three dots") << "..." << QString() << "...";
    }
    // clang-format on

    // A commit stores a good name trimmed and saves once; a bad one stays
    // as typed, unsaved, with the failing text, the border and the alert; an
    // empty one also writes one debug line.
    void commit()
    {
        QFETCH(QString, typed);
        QFETCH(QString, failure);
        QFETCH(QString, stored);

        SettingsFixture f;
        int saves = 0;
        FilesAndFoldersModel model(
            SettingsWindowContext{f.settings(), f.manager.get(), f.localization.get(), &f.center, [&] { ++saves; }});
        f.settings()->setUnsortedSubfolder(typed);
        const int mark = TestSupport::sharedLogCount();
        model.validateUnsortedSubfolder();

        QCOMPARE(f.settings()->unsortedSubfolder(), stored);
        QCOMPARE(saves, failure.isEmpty() ? 1 : 0);
        QCOMPARE(model.hasValidationError(), !failure.isEmpty());
        QCOMPARE(model.showInvalidFolderAlert(), !failure.isEmpty());
        QCOMPARE(model.invalidFolderMessage(), failure); // without a table, the key
        const QStringList lines =
            TestSupport::sharedLogMessagesSince(mark).filter(QStringLiteral("Validation failed: empty folder name"));
        QCOMPARE(lines.size(), failure == kEmpty ? 1 : 0);

        if (!failure.isEmpty()) {
            QSignalSpy focus(&model, &FilesAndFoldersModel::unsortedSubfolderFocusRequested);
            model.acknowledgeInvalidFolderAlert();
            QVERIFY(!model.hasValidationError());
            QVERIFY(!model.showInvalidFolderAlert());
            QCOMPARE(focus.count(), 1);
            QCOMPARE(f.settings()->unsortedSubfolder(), stored);
        }
    }

    // clang-format off
    void onShow_data()
    {
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<bool>("replaced");

        QTest::newRow("empty") << "" << true;
        QTest::newRow("blanks") << "  " << true;
        QTest::newRow("colon") << "a:b" << true;
        QTest::newRow("dots in blanks") << " .. " << true;
        QTest::newRow("valid with blanks") << " Later " << false;
        QTest::newRow("valid") << "Later" << false;
    }
    // clang-format on

    // Showing the tab repairs a stored name that fails, saving once, and
    // leaves a good one as it is; no alert either way.
    void onShow()
    {
        QFETCH(QString, storedName);
        QFETCH(bool, replaced);
        SettingsFixture f;
        f.settings()->setUnsortedSubfolder(storedName);
        int saves = 0;
        FilesAndFoldersModel model(
            SettingsWindowContext{f.settings(), f.manager.get(), f.localization.get(), &f.center, [&] { ++saves; }});
        model.ensureValidUnsortedSubfolder();
        QCOMPARE(f.settings()->unsortedSubfolder(), replaced ? kUnsortedDefault : storedName);
        QCOMPARE(saves, replaced ? 1 : 0);
        QVERIFY(!model.showInvalidFolderAlert());
        QVERIFY(!model.hasValidationError());
    }

    // While the model lives, changes of the folder, the template and the
    // policy save (whoever makes them); the subfolder name and renaming do
    // not. The transcription rules save on the terms and the switch.
    void watchedChangesSave()
    {
        SettingsFixture f;
        int saves = 0;
        SettingsWindowContext context{f.settings(), f.manager.get(), f.localization.get(), &f.center, [&] { ++saves; }};
        {
            FilesAndFoldersModel model(context);
            f.settings()->setFilenameTemplate(FilenameTemplateEnum::F);
            f.settings()->setNoVoicenotePolicy(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder);
            f.settings()->setSortedFolder(std::nullopt);
            f.settings()->setUnsortedSubfolder(QStringLiteral("Elsewhere"));
            f.settings()->setRenameSortedFiles(false);
            f.settings()->setFilenameTemplate(FilenameTemplateEnum::F); // unchanged
            QCOMPARE(saves, 3);
        }
        f.settings()->setFilenameTemplate(FilenameTemplateEnum::YYMMDD_F);
        QCOMPARE(saves, 3);

        TranscriptionModel transcription(context);
        f.settings()->setTermsCommonlyUsed(QStringLiteral("drone"));
        f.settings()->setCreateTranscriptionFile(true);
        f.settings()->setCreateTranscriptionFile(false);
        f.settings()->setTopicsDiscussed(QStringLiteral("Birds"));
        QCOMPARE(saves, 6);
    }

    // The texts with placeholders: the typed name untrimmed in both policy
    // texts, the agent's name in every place of the help, and the two names
    // of the subfolder sentence.
    void placeholders()
    {
        SettingsFixture f({{"en-US",
                            {{"settings.no_voicenote_policy.copy_to_subfolder", "To {voicenote-missing-subfolder}"},
                             {"settings.no_voicenote_policy.help.copy_to_subfolder",
                              "{voicenote-missing-subfolder} and {voicenote-missing-subfolder}"},
                             {"settings.no_voicenote_policy.help.reuse_preceding", "{agent-name} as {agent-name} did"},
                             {"settings.transcription.terms_commonly_used.help", "Say {agent-name}, {agent-name}!"}}}});
        SettingsWindowContext context{f.settings(), f.manager.get(), f.localization.get(), &f.center, [] {}};
        FilesAndFoldersModel model(context);
        f.settings()->setUnsortedSubfolder(QStringLiteral(" Later "));
        QCOMPARE(model.policyLabel(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder), QStringLiteral("To  Later "));
        QCOMPARE(model.policyHelp(NoVoicenotePolicyEnum::CopyToUnsortedSubfolder),
                 QStringLiteral(" Later  and  Later "));
        QCOMPARE(model.policyHelp(NoVoicenotePolicyEnum::ReusePrecedingCategorization),
                 QStringLiteral("Zuli as Zuli did"));
        QCOMPARE(model.policyLabel(NoVoicenotePolicyEnum::ReusePrecedingCategorization),
                 QStringLiteral("settings.no_voicenote_policy.reuse_preceding"));
        QCOMPARE(model.templateHelp(FilenameTemplateEnum::YYMMDD_hhmmss_F),
                 QStringLiteral("settings.files_and_folders.rename_sorted_files.YYMMDD_hhmmss_F.example"));
        const auto replacements = model.unsortedSubfolderHelpReplacements();
        QCOMPARE(replacements.size(), 2);
        QCOMPARE(replacements.at(0).first, QStringLiteral("{sorted-folder-name}"));
        QCOMPARE(replacements.at(0).second, f.settings()->sortedFolderDisplayName());
        QCOMPARE(replacements.at(1),
                 (QPair<QString, QString>(QStringLiteral("{unsorted-subfolder}"), QStringLiteral(" Later "))));
        QCOMPARE(TranscriptionModel(context).termsHelpText(), QStringLiteral("Say Zuli, Zuli!"));
    }

    // The sorted-folder row: no bookmark, a folder that went away, a real
    // folder, and a stale bookmark (another folder now at that path), which
    // still shows its path.
    void sortedFolderDisplay()
    {
        SettingsFixture f;
        FilesAndFoldersModel model(
            SettingsWindowContext{f.settings(), f.manager.get(), f.localization.get(), &f.center, [] {}});
        f.settings()->setSortedFolder(std::nullopt);
        QCOMPARE(model.sortedFolderDisplay(),
                 (SortedFolderDisplay{std::nullopt, QStringLiteral("settings.files_and_folders.no_folder_selected")}));

        const QString path = f.dir.filePath(QStringLiteral("Clips"));
        QVERIFY(QDir().mkpath(path));
        const QByteArray bookmark = Bookmark::create(QUrl::fromLocalFile(path));
        f.settings()->setSortedFolder(bookmark);
        QCOMPARE(model.sortedFolderDisplay(), (SortedFolderDisplay{QUrl::fromLocalFile(path), QString()}));

        // Gone: the row still shows the bookmark's path (read without the
        // disk) until a check on the worker pool tells otherwise.
        QVERIFY(QDir(path).removeRecursively());
        QCOMPARE(model.sortedFolderDisplay(), (SortedFolderDisplay{QUrl::fromLocalFile(path), QString()}));
        QSignalSpy changes(&model, &FilesAndFoldersModel::sortedFolderDisplayChanged);
        model.checkSortedFolder();
        QTRY_COMPARE(changes.count(), 1);
        QCOMPARE(
            model.sortedFolderDisplay(),
            (SortedFolderDisplay{std::nullopt, QStringLiteral("settings.files_and_folders.invalid_folder_selection")}));

        // Another folder under the same name: stale, shown all the same. The
        // first one is moved aside, not removed, so the new one cannot take
        // over its inode.
        QVERIFY(QDir().mkpath(path));
        const QByteArray again = Bookmark::create(QUrl::fromLocalFile(path));
        f.settings()->setSortedFolder(again);
        QVERIFY(QDir().rename(path, f.dir.filePath(QStringLiteral("Clips moved"))));
        QVERIFY(QDir().mkpath(path));
        QVERIFY(Bookmark::resolve(again).isStale);
        model.checkSortedFolder();
        QTRY_COMPARE(model.sortedFolderDisplay(), (SortedFolderDisplay{QUrl::fromLocalFile(path), QString()}));

        // A bookmark that is not one is told at once.
        f.settings()->setSortedFolder(QByteArray("not a bookmark"));
        QCOMPARE(
            model.sortedFolderDisplay(),
            (SortedFolderDisplay{std::nullopt, QStringLiteral("settings.files_and_folders.invalid_folder_selection")}));
    }
};

QTEST_GUILESS_MAIN(TestSettingsRules)
#include "test_settingsrules.moc"
