// Holds a picture worker in a call: opens the picture its second argument names through the worker program its
// first argument names, and says "calling" before it does. Used to kill a program while its worker decodes.
#include "qzcatalog/PictureReader.h"
#include "qzcatalog/PictureWorker.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    CPictureWorker worker(QString::fromLocal8Bit(argv[1]));
    if (!worker.Available())
        return 1;
    std::puts("calling");
    std::fflush(stdout);
    std::unique_ptr<CPictureReader> reader;
    return CPictureReader::Open(QString::fromLocal8Bit(argv[2]), worker, &reader) == 0 ? 0 : 1;
}
