// The picture worker program, installed beside the scanner.
#include "PictureServer.h"
#include "WorkerConfinement.h"

int main(int argc, char** argv)
{
    ConfinePictureWorker();
    return RunPictureWorker(argc, argv, MakeWorkerDecoder);
}
