/*
 * Exports one unmangled function returning a static table: the ABI number, the build and the three
 * transfer functions.
 */
#include "update/transfer/transfer.h"
#include "update/transfer_module.h"

extern "C" __attribute__((visibility("default"))) const mv::TransferApi* morvath_transfer_api() {
    static const mv::TransferApi api{
        mv::TRANSFER_ABI, MORVATH_TRANSFER_BUILD, mv::transfer::fetch_text, mv::transfer::fetch_file,
        mv::transfer::unpack_zip};
    return &api;
}
