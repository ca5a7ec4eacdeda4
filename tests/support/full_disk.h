// A disk that is full, for the tests of saving: either a tiny tmpfs filled to
// the last page (needs the right to mount, as root), or a device put in front
// of every save that takes a few bytes and then fails as a full disk does.
#pragma once

#include "core/checkedsave.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

// Passes the first `budget` bytes on to the file, then fails with ENOSPC.
// With `shortCount` it reports how much it took instead, as a device that
// writes part of a block may.
class FailAfterDevice : public QIODevice
{
  public:
    FailAfterDevice(QIODevice *file, qint64 budget, bool shortCount = false)
        : file_(file), budget_(budget), shortCount_(shortCount)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

  protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        const qint64 n = std::min(len, budget_);
        if (n > 0 && file_->write(data, n) != n)
            return -1;
        budget_ -= n;
        if (n == len)
            return n;
        setErrorString(qt_error_string(ENOSPC));
        return shortCount_ ? n : -1;
    }

  private:
    QIODevice *file_;
    qint64 budget_;
    bool shortCount_;
};

// Every save goes through a FailAfterDevice while this lives.
class FailingSaves
{
  public:
    explicit FailingSaves(qint64 budget, bool shortCount = false)
    {
        checkedsave::setDeviceFilter([budget, shortCount](QIODevice *file) {
            return std::make_unique<FailAfterDevice>(file, budget, shortCount);
        });
    }
    ~FailingSaves() { checkedsave::setDeviceFilter({}); }
    FailingSaves(const FailingSaves &) = delete;
    FailingSaves &operator=(const FailingSaves &) = delete;
};

enum class DiskFault { FullTmpfs, FailingDevice };

inline std::string DiskFaultName(const ::testing::TestParamInfo<DiskFault> &info)
{
    return info.param == DiskFault::FullTmpfs ? "FullTmpfs" : "FailingDevice";
}

class FullDisk
{
  public:
    explicit FullDisk(DiskFault how) : how_(how)
    {
        if (how_ == DiskFault::FullTmpfs)
            mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0, "size=64k") == 0;
    }
    ~FullDisk()
    {
        failing_.reset();
        if (mounted_)
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // False when the tmpfs could not be mounted here.
    bool ready() const { return dir_.isValid() && (how_ == DiskFault::FailingDevice || mounted_); }
    QString filePath(const QString &name) const { return dir_.filePath(name); }
    QStringList entries() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }

    // From here on every save fails for want of space.
    void fill()
    {
        if (how_ == DiskFault::FailingDevice) {
            failing_ = std::make_unique<FailingSaves>(7);
            return;
        }
        const int fd = ::open(QFile::encodeName(filePath(QStringLiteral("filler"))).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), static_cast<size_t>(block.size())) > 0) {
        }
        const int full = errno;
        ::close(fd);
        ASSERT_EQ(full, ENOSPC);
    }

    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

  private:
    DiskFault how_;
    QTemporaryDir dir_;
    bool mounted_ = false;
    std::unique_ptr<FailingSaves> failing_;
};
