// The media module, opened at the first use of its functions: a module that
// cannot be opened is an error naming the file and the library or function at
// fault, never an abort; the media and speech functions then fail as they
// fail otherwise, and the program, which links none of the module's
// libraries, goes on.

#include "TestSupport.h"

#include "MediaClips.h"
#include "ZuliTranscription/AudioConverter.h"
#include "ZuliTranscription/PocketSphinxRecognizer.h"
#include "foundation/Errors.h"
#include "media/AudioExtraction.h"
#include "media/AudioProcessor.h"
#include "media/MediaProbe.h"
#include "media/VideoFrameGrabber.h"
#include "mediamodule/MediaModule.h"
#include "mediamodule/MediaModuleLoader.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// The libraries of the dynamic section of an ELF file (readelf -d).
QStringList neededLibraries(const QString &file)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), file});
    if (!readelf.waitForFinished(30'000) || readelf.exitCode() != 0)
        return {};
    static const QRegularExpression needed(QStringLiteral("\\(NEEDED\\).*\\[(.*)\\]"));
    QStringList libraries;
    for (auto it = needed.globalMatch(QString::fromUtf8(readelf.readAllStandardOutput())); it.hasNext();)
        libraries << it.next().captured(1);
    return libraries;
}

} // namespace

class TestMediaModule : public QObject
{
    Q_OBJECT

private slots:
    void aModuleThatCannotBeOpenedIsAnErrorSayingWhy_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("cause");
        QTest::newRow("no file") << QStringLiteral("/nonexistent/lib/quillmoor/libquillmoor-media.so")
                                 << QStringLiteral("No such file or directory");
        QTest::newRow("a function no library defines")
            << QStringLiteral(QUILLMOOR_FIXTURE_UNRESOLVED) << QStringLiteral("quillmoor_fixture_undefined_function");
        QTest::newRow("a library missing")
            << QStringLiteral(QUILLMOOR_FIXTURE_NEEDS_ABSENT) << QStringLiteral("libquillmoor-absent-fixture.so.1");
        QTest::newRow("another build's module")
            << QStringLiteral(QUILLMOOR_FIXTURE_NO_ENTRY) << QStringLiteral(QUILLMOOR_MEDIA_MODULE_ENTRY);
    }

    void aModuleThatCannotBeOpenedIsAnErrorSayingWhy()
    {
        QFETCH(QString, path);
        QFETCH(QString, cause);
        const MediaModuleLoader::Opened opened = MediaModuleLoader::open(path);
        QVERIFY(!opened.module);
        QVERIFY2(opened.error.contains(path), qPrintable(opened.error));
        QVERIFY2(opened.error.contains(cause), qPrintable(opened.error));
    }

    // In the build tree the program finds the module it was built with, and
    // the module does the work of the functions it stands for.
    void theProgramsModuleOpensAndAnswers()
    {
        QCOMPARE(MediaModuleLoader::programModulePath(), QStringLiteral(QUILLMOOR_MEDIA_MODULE_FILE));
        const MediaModuleLoader::Opened opened = MediaModuleLoader::open(MediaModuleLoader::programModulePath());
        QVERIFY2(opened.module, qPrintable(opened.error));
        QCOMPARE(opened.module->displayWord(QStringLiteral("the(2)")), QStringLiteral("the"));
        const MediaFacts::Probe facts =
            opened.module->probe(MediaClips::standardClip(QStringLiteral("rotated.mp4")), MediaProbe::Analysis::always);
        QVERIFY2(!facts.duration.loadError, qPrintable(facts.duration.loadError.value_or(QString())));
        QVERIFY(facts.duration.seconds > 0);
        // Opening it again gives the same module.
        QCOMPARE(MediaModuleLoader::open(MediaModuleLoader::programModulePath()).module, opened.module);
    }

    // The module links its libraries as a program does (the dynamic linker,
    // ldd and dpkg-shlibdeps see them); the program links none of them.
    void theModuleLinksItsLibrariesAndTheProgramNone()
    {
        const QStringList module = neededLibraries(QStringLiteral(QUILLMOOR_MEDIA_MODULE_FILE));
        for (const char *library : {"libavformat.so", "libavcodec.so", "libswscale.so", "libswresample.so",
                                    "libpocketsphinx.so", "libsphinxbase.so", "libflite.so"}) {
            QVERIFY2(
                !module.filter(QRegularExpression(QLatin1String("^") + QRegularExpression::escape(library))).isEmpty(),
                qPrintable(module.join(QStringLiteral(", "))));
        }
        const QStringList program = neededLibraries(QStringLiteral(QUILLMOOR_EXECUTABLE));
        QVERIFY2(!program.filter(QRegularExpression(QStringLiteral("^libQt6Widgets"))).isEmpty(),
                 "readelf lists the needed libraries");
        static const QRegularExpression moduleOnly(QStringLiteral("^lib(av|sw|postproc|pocketsphinx|sphinx|flite)"));
        const QStringList linked = program.filter(moduleOnly);
        QVERIFY2(linked.isEmpty(), qPrintable(linked.join(QStringLiteral(", "))));
    }

    // Without its module (here: one with a function no library defines) every
    // function reports the failure its callers already handle, naming the
    // module's file and the function at fault, and the log says it once.
    void withoutTheModuleEachFunctionFailsAsItFailsOtherwise()
    {
        const QString broken = QStringLiteral(QUILLMOOR_FIXTURE_UNRESOLVED);
        MediaModuleLoader::setModulePath(broken);
        const int mark = TestSupport::sharedLogCount();
        const QString clip = MediaClips::standardClip(QStringLiteral("rotated.mp4"));
        const auto namesTheFault = [&broken](const QString &text) {
            return text.contains(broken) && text.contains(QStringLiteral("quillmoor_fixture_undefined_function"));
        };

        // Setting the speech engine's message receiver never opens the module.
        PocketSphinxRecognizer::setMessageHandler([](EngineLogLevel, const QString &) {});
        QVERIFY(!openedMediaModule());

        // Probing never throws: the facts carry the error.
        const MediaFacts::Probe facts = MediaProbe::probe(clip);
        QVERIFY2(facts.duration.loadError && namesTheFault(*facts.duration.loadError),
                 qPrintable(facts.duration.loadError.value_or(QString())));

        QString loadError;
        try {
            VideoFrameGrabber::grabFrame(clip, 0.5, QSize(64, 64));
            QFAIL("a picture without the module");
        } catch (const PlatformError &error) {
            QCOMPARE(error.domain(), QString::fromLatin1(MediaModuleLoader::kErrorDomain));
            QVERIFY2(namesTheFault(error.errorDescription()), qPrintable(error.errorDescription()));
            loadError = error.errorDescription();
        }

        try {
            extractAudioSamples(clip);
            QFAIL("sound without the module");
        } catch (const AudioLoaderError &error) {
            QCOMPARE(error.kind(), AudioLoaderError::Kind::readFailed);
            QVERIFY2(namesTheFault(error.errorDescription()), qPrintable(error.errorDescription()));
        }

        try {
            PocketSphinxRecognizer::load(QStringLiteral("/nonexistent/model"));
            QFAIL("a recognizer without the module");
        } catch (const PlatformError &error) {
            QCOMPARE(error.domain(), QString::fromLatin1(MediaModuleLoader::kErrorDomain));
            QVERIFY2(namesTheFault(error.errorDescription()), qPrintable(error.errorDescription()));
        }

        // The tutorial's composition: no result, never an exception.
        AudioProcessor processor;
        const CompositionResult composition = TestSupport::await(processor.createComposition(
            QUrl::fromLocalFile(clip), QUrl::fromLocalFile(clip), QUrl::fromLocalFile(clip), 5.0, true));
        QVERIFY(!composition.composition);
        AudioComposition asset;
        asset.tracks << CompositionTrack{1, CompositionTrack::MediaType::video, clip, 0.0, 1.0};
        QVERIFY(!TestSupport::await(processor.exportComposition(asset, std::nullopt)));

        QVERIFY(!openedMediaModule());
        // The module's error once; the composition's failures quote it.
        const QStringList logged = TestSupport::sharedLogMessagesSince(mark).filter(broken);
        QVERIFY2(logged.count(loadError) == 1, qPrintable(logged.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestMediaModule)
#include "test_mediamodule.moc"
