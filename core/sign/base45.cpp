#include "base45.h"

namespace {

constexpr char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

int valueOf(char c)
{
    for (int i = 0; i < 45; ++i) {
        if (alphabet[i] == c)
            return i;
    }
    return -1;
}

} // namespace

QByteArray Base45::encode(QByteArrayView bytes)
{
    QByteArray text;
    text.reserve((bytes.size() / 2) * 3 + 2);
    qsizetype i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        int n = quint8(bytes[i]) * 256 + quint8(bytes[i + 1]);
        for (int k = 0; k < 3; ++k) {
            text += alphabet[n % 45];
            n /= 45;
        }
    }
    if (i < bytes.size()) {
        const int n = quint8(bytes[i]);
        text += alphabet[n % 45];
        text += alphabet[n / 45];
    }
    return text;
}

std::optional<QByteArray> Base45::decode(QByteArrayView text)
{
    if (text.size() % 3 == 1)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve((text.size() / 3) * 2 + 1);
    for (qsizetype i = 0; i < text.size(); i += 3) {
        const qsizetype group = std::min<qsizetype>(3, text.size() - i);
        int n = 0;
        int weight = 1;
        for (qsizetype k = 0; k < group; ++k) {
            const int v = valueOf(text[i + k]);
            if (v < 0)
                return std::nullopt;
            n += v * weight;
            weight *= 45;
        }
        if (group == 3) {
            if (n > 0xFFFF)
                return std::nullopt;
            bytes += char(n >> 8);
            bytes += char(n & 0xFF);
        } else {
            if (n > 0xFF)
                return std::nullopt;
            bytes += char(n);
        }
    }
    return bytes;
}
