// Media looked up by name: the resources folder first, then the generated
// media of the build (or of the installed application).

#include "TestSupport.h"

#include "foundation/BundleResources.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

class TestBundleResources : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_resources;
    QByteArray m_generated;

    QString resources() const { return m_dir.filePath(QStringLiteral("resources")); }
    QString generated() const { return m_dir.filePath(QStringLiteral("generated")); }

private slots:
    void initTestCase()
    {
        m_resources = qgetenv("QUILLMOOR_RESOURCES_DIR");
        m_generated = qgetenv("QUILLMOOR_GENERATED_RESOURCES_DIR");
    }

    void init()
    {
        qputenv("QUILLMOOR_RESOURCES_DIR", resources().toUtf8());
        qputenv("QUILLMOOR_GENERATED_RESOURCES_DIR", generated().toUtf8());
    }

    void cleanup()
    {
        qputenv("QUILLMOOR_RESOURCES_DIR", m_resources);
        qputenv("QUILLMOOR_GENERATED_RESOURCES_DIR", m_generated);
        QDir(resources()).removeRecursively();
        QDir(generated()).removeRecursively();
    }

    void resourcesFolderFirstThenGenerated()
    {
        TestSupport::writeFile(resources() + QStringLiteral("/both.png"), "bundled");
        TestSupport::writeFile(generated() + QStringLiteral("/both.png"), "generated");
        TestSupport::writeFile(generated() + QStringLiteral("/only-made.wav"), "generated");
        TestSupport::writeFile(generated() + QStringLiteral("/only-made.json"), "{}");

        QCOMPARE(bundleResourcePath(QStringLiteral("both"), QStringLiteral("png")),
                 resources() + QStringLiteral("/both.png"));
        QCOMPARE(bundleResourcePath(QStringLiteral("only-made"), QStringLiteral("wav")),
                 generated() + QStringLiteral("/only-made.wav"));
        // The extension is part of the name looked for.
        QCOMPARE(bundleResourcePath(QStringLiteral("only-made"), QStringLiteral("mp4")), QString());
        QCOMPARE(bundleResourcePath(QStringLiteral("missing"), QStringLiteral("png")), QString());
        QCOMPARE(bundleResourcePath(QString(), QStringLiteral("png")), QString());
        // A folder of that name is no resource.
        QVERIFY(QDir().mkpath(resources() + QStringLiteral("/clip.mp4")));
        QCOMPARE(bundleResourcePath(QStringLiteral("clip"), QStringLiteral("mp4")), QString());
    }

    // Installed, the generated media sit in a folder inside the resources.
    void installedLayout()
    {
        qunsetenv("QUILLMOOR_GENERATED_RESOURCES_DIR");
        TestSupport::writeFile(resources() + QStringLiteral("/generated-resources/picture.png"), "generated");
        QCOMPARE(BundleResources::generatedResourcesDir(), resources() + QStringLiteral("/generated-resources"));
        QCOMPARE(bundleResourcePath(QStringLiteral("picture"), QStringLiteral("png")),
                 resources() + QStringLiteral("/generated-resources/picture.png"));
    }

    // The build made the welcome page's picture where the tests look.
    void theBuildMadeTheIllustration()
    {
        cleanup();
        const QString path =
            bundleResourcePath(QStringLiteral("agent_looking_over_creators_shoulder_1610x1509"), QStringLiteral("png"));
        QVERIFY2(!path.isEmpty(), "run the build first");
        QVERIFY(path.startsWith(QString::fromUtf8(m_generated)));
        const QImage image(path);
        QCOMPARE(image.size(), QSize(1610, 1509));
        // The centre of the bubble's text box is white.
        QCOMPARE(image.pixelColor(1299, 625), QColor(Qt::white));
    }
};

QTEST_GUILESS_MAIN(TestBundleResources)
#include "test_bundleresources.moc"
