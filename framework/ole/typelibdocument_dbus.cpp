/*
 * Turns introspection XML into a TypeLibDocument in two stages. A single pass over the XML
 * collects the interface's name and its annotations, then the collected strings are checked and
 * converted. The result is filled in completely or not returned at all, so callers need no further
 * checks on its fields.
 */
#include "framework/ole/typelibdocument.h"

#include <QXmlStreamReader>

#include <map>

#include "framework/ole/oleregistration.h"

namespace zem {

namespace {

// Takes decimal 0 to 65535; 65536 is refused. The first-character test turns away a leading sign
// or space, which the number conversion alone may let through.
std::optional<unsigned short> VersionPart(const QString& text) {
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    if (!ok || value > 0xFFFF || text.isEmpty() || !text.at(0).isDigit()) {
        return std::nullopt;
    }
    return static_cast<unsigned short>(value);
}

}  // namespace

std::string TypeLibDocument::InterfaceShortName() const {
    const std::size_t dot = interfaceName.rfind('.');
    return dot == std::string::npos ? interfaceName : interfaceName.substr(dot + 1);
}

std::optional<TypeLibDocument> ParseTypeLibDocument(std::string_view text) {
    QXmlStreamReader xml(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    int depth = 0;
    int interfaces = 0;
    QString interfaceName;
    std::map<QString, QString> annotations;
    bool inInterface = false;
    // The loop also ends on malformed XML, hence the hasError check after it. Depth is 1 at the
    // root, 2 at an interface and 3 at its own annotations, so those nested in methods are passed
    // over.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (depth == 1 && xml.name() != QLatin1String("node")) {
                return std::nullopt;
            }
            if (depth == 2 && xml.name() == QLatin1String("interface")) {
                ++interfaces;
                inInterface = true;
                interfaceName = xml.attributes().value(QLatin1String("name")).toString();
            }
            if (depth == 3 && inInterface && xml.name() == QLatin1String("annotation")) {
                annotations[xml.attributes().value(QLatin1String("name")).toString()] =
                    xml.attributes().value(QLatin1String("value")).toString();
            }
        } else if (xml.isEndElement()) {
            // Tested before the decrement, so an end tag sees the same depth as its start tag.
            if (depth == 2) {
                inInterface = false;
            }
            --depth;
        }
    }
    // The name becomes a registry value and a file name: only a bus name may go there.
    if (xml.hasError() || interfaces != 1 || !IsValidProgId(interfaceName.toStdString())) {
        return std::nullopt;
    }
    // Only the first element of the name counts: "Namespace.IThing" gives "Namespace.TypeLib.".
    const QString prefix = interfaceName.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".TypeLib.");
    // A missing annotation reads as an empty string, so the checks below refuse it just like an
    // empty value.
    const auto field = [&](const char* name) {
        const auto it = annotations.find(prefix + QLatin1String(name));
        return it == annotations.end() ? QString() : it->second;
    };
    TypeLibDocument doc;
    doc.interfaceName = interfaceName.toStdString();
    doc.libraryName = field("Library").toStdString();
    const auto libraryId = GuidFromString(field("LibraryId").toStdString());
    const auto interfaceId = GuidFromString(field("InterfaceId").toStdString());
    // Empty parts are kept: "1.0.2" fails the count of two, while "1." passes it and is refused by
    // VersionPart.
    const QStringList version = field("Version").split(QLatin1Char('.'));
    if (doc.libraryName.empty() || !libraryId || !interfaceId || version.size() != 2) {
        return std::nullopt;
    }
    const auto major = VersionPart(version.at(0));
    const auto minor = VersionPart(version.at(1));
    if (!major || !minor) {
        return std::nullopt;
    }
    doc.libraryId = *libraryId;
    doc.interfaceId = *interfaceId;
    doc.majorVersion = *major;
    doc.minorVersion = *minor;
    return doc;
}

}  // namespace zem
