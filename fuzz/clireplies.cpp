// vantor-cli's reading of the sensor's replies: the version line is
// printable text of the reply; the calculation mode and a data frame are
// taken only from the replies they come in; the CSV row and the JSON of
// `publish` carry exactly the values of the frame and stay well-formed
// whatever the sensor says.
#include "fuzz_check.h"

#include "cli/payloads.h"
#include "core/frame.h"
#include "core/scan.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < frame::kBytes)
        return 0;
    uint8_t reply[frame::kBytes];
    std::memcpy(reply, data, frame::kBytes);
    const uint16_t start = frame::getWord(reply, 0), code = frame::getWord(reply, 1);

    const QString version = versionLine(reinterpret_cast<const char *>(reply), frame::kBytes);
    FUZZ_CHECK(version.size() <= frame::kBytes);
    FUZZ_CHECK(version == version.trimmed());
    for (QChar c : version)
        FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7F);

    const int mode = calcModeFromGeneralReply(reply);
    const bool general = start == frame::kReplyStart && code == frame::kReadGeneral;
    FUZZ_CHECK((mode >= 0) == general);
    if (general)
        FUZZ_CHECK(mode == frame::getWord(reply, 12));
    FUZZ_CHECK(isDataReply(reply) == (start == frame::kReplyStart && code == frame::kDataRequest));

    const FrameValues v = frameValues(reply);
    const QList<QByteArray> fields = csvValues(v).split(',');
    FUZZ_CHECK(fields.size() == 10);
    const uint16_t expected[10] = {v.r, v.g, v.b, v.x, v.y, v.intensity, v.colour, v.group, v.temperature, v.trigger};
    const int words[10] = {2, 3, 4, 5, 6, 7, 8, 13, 12, 14};
    for (int i = 0; i < 10; ++i) {
        bool ok = false;
        FUZZ_CHECK(fields[i].toUInt(&ok) == expected[i] && ok);
        FUZZ_CHECK(expected[i] == frame::getWord(reply, words[i]));
    }

    const int anyMode = size > frame::kBytes ? static_cast<int8_t>(data[frame::kBytes]) : mode;
    QJsonParseError error{};
    const QJsonObject json =
        QJsonDocument::fromJson(frameJson("2025-03-01T14:05:09.123+01:00", v, anyMode), &error).object();
    FUZZ_CHECK(error.error == QJsonParseError::NoError);
    FUZZ_CHECK(json.value(QLatin1String("R")).toInt() == v.r &&
               json.value(QLatin1String("trigger")).toInt() == v.trigger);
    FUZZ_CHECK(json.size() == 11);

    // The status carries the version text as it was read, quotes and all.
    SensorStatus status;
    status.kind = SensorStatus::Online;
    status.version = version;
    status.calcmode = anyMode;
    const QJsonObject s = QJsonDocument::fromJson(statusJson(status), &error).object();
    FUZZ_CHECK(error.error == QJsonParseError::NoError);
    FUZZ_CHECK(s.value(QLatin1String("version")).toString() == version);
    FUZZ_CHECK(s.value(QLatin1String("calcmode")).toString() == calcModeName(anyMode));
    status.kind = SensorStatus::Lost;
    status.reason = QString::fromLatin1(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QJsonObject lost = QJsonDocument::fromJson(statusJson(status), &error).object();
    FUZZ_CHECK(error.error == QJsonParseError::NoError);
    FUZZ_CHECK(lost.value(QLatin1String("state")).toString() == QStringLiteral("lost: ") + status.reason);
    return 0;
}
