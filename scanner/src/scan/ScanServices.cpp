#include "qzcatalog/ScanServices.h"

#include "qzcatalog/BuiltInParsers.h"
#include "qzcatalog/MetaDataBlob.h"

#include <memory>

namespace {

// Adapts one of the metadata blob writers, which hand over a block of their own, to a packer.
QzMetaDataPacker Packer(bool (*write)(const QString&, QZ_METADATA_INFO&))
{
    return [write](const QString& path, QByteArray& blob) {
        QZ_METADATA_INFO out;
        const bool written = write(path, out);
        const std::unique_ptr<uint8_t[]> block(out.blob);
        if (!written || !block)
            return false;
        blob = QByteArray(reinterpret_cast<const char*>(block.get()), qsizetype(out.size));
        return true;
    };
}

}  // namespace

SScanServices RealScanServices()
{
    SScanServices services;
    services.builtInParsers = MakeBuiltInParsers;
    services.doProperties = Packer(&CMetaData::DoProperties);
    services.doExif = Packer(&CMetaData::DoExif);
    services.copyFromMedia = CopyHostFile;
    return services;
}
