// The picture worker program, installed beside the scanner.
#include "WorkerProgram.h"

int main(int argc, char** argv)
{
    RunPictureWorker(argc, argv, MakeWorkerDecoder);
}
