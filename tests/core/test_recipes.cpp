// The recipe folder: a name never reaches outside it, a saved recipe comes
// back as it went in, and a damaged one is refused with its line.
#include "core/recipes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{

// A small backup with a single non-zero word, in ram only, so that ram and eeprom differ and a
// mix-up of the two in the file would be noticed.
backup::Backup sample()
{
    backup::Backup b;
    b.version = QStringLiteral("VANTOR test 1.0");
    for (size_t i = 0; i < b.ram.size(); ++i)
        b.ram[i] = b.eeprom[i] = 0;
    b.ram[0] = 512;
    b.factors = {1024, 1000, 990};
    return b;
}

TEST(Recipes, NamesThatWouldLeaveTheFolderOrHideAreRefused)
{
    // A separator of either kind, a leading dot or blank, a colon and a letter outside ASCII are
    // refused, as is the empty name. The text goes through fromUtf8, so "ä" arrives as one letter.
    for (const char *bad : {"", "../x", "a/b", ".hidden", " lead", "a\\b", "ä", "x:y"})
        EXPECT_FALSE(recipes::nameProblem(QString::fromUtf8(bad)).isEmpty()) << bad;
    EXPECT_FALSE(recipes::nameProblem(QString(65, QLatin1Char('a'))).isEmpty());
    for (const char *good : {"Bottle red", "cap-2.1", "A_b"})
        EXPECT_TRUE(recipes::nameProblem(QString::fromUtf8(good)).isEmpty()) << good;
}

TEST(Recipes, SaveListLoadRoundTripAndRefusals)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("recipes"));
    // The temporary directory exists but its subfolder does not yet: listing it gives an empty
    // list, and the first save has to create it.
    EXPECT_TRUE(recipes::list(folder).isEmpty());

    QString error;
    ASSERT_TRUE(recipes::save(folder, QStringLiteral("cap blue"), sample(), &error)) << error.toStdString();
    ASSERT_TRUE(recipes::save(folder, QStringLiteral("Bottle"), sample(), &error)) << error.toStdString();
    EXPECT_FALSE(recipes::save(folder, QStringLiteral("../escape"), sample(), &error));
    // "../escape" would have landed beside the recipe folder, so that is where the test looks for
    // it.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("escape.backup"))));
    // A file whose name is no recipe's name is not offered.
    QFile stray(QDir(folder).filePath(QStringLiteral(".x.backup")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    // "cap blue" was saved first but is listed second, so the order is not that of saving.
    EXPECT_EQ(recipes::list(folder), (QStringList{QStringLiteral("Bottle"), QStringLiteral("cap blue")}));

    const auto back = recipes::load(folder, QStringLiteral("cap blue"), &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->ram, sample().ram);
    EXPECT_EQ(back->factors, sample().factors);

    EXPECT_FALSE(recipes::load(folder, QStringLiteral("missing"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no recipe"))) << error.toStdString();

    // This overwrites the good "Bottle" in place. Its third line is neither a section nor a key
    // with a value, and load has to return nothing and say which line is at fault.
    QFile damaged(recipes::fileOf(folder, QStringLiteral("Bottle")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("[ram]\npower = 1\nnot a line\n");
    damaged.close();
    EXPECT_FALSE(recipes::load(folder, QStringLiteral("Bottle"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("line "))) << error.toStdString();
}

} // namespace
