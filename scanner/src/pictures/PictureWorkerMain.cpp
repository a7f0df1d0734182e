// The picture worker program, installed beside the scanner.
#include "PictureServer.h"

int main(int argc, char** argv)
{
    RunPictureWorker(argc, argv, MakeWorkerDecoder);
}
