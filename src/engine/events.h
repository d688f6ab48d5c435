// The engine's event types. An event is a std::function member of the engine; an empty one
// is unassigned. Sender is the engine; reference parameters are read back after the call.
// Events are raised on the thread that runs the update.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/types.h"

namespace quilvo {

class TDizUvoded;

// Events. Sender is the engine; reference parameters are read back after the call.
using TDizUvodedFileProgress =
    std::function<void(TDizUvoded& Sender, const std::string& FileName, int Pos, int Size)>;
// Downloads side by side: the bytes of the run's files that have arrived, of total.
using TDizUvodedTotalProgress =
    std::function<void(TDizUvoded& Sender, int64_t Done, int64_t Total)>;
using TDizUvodedFileDownloaded =
    std::function<void(TDizUvoded& Sender, const std::string& FileName)>;
using TDizUvodedFileVersionCheck =
    std::function<void(TDizUvoded& Sender, const std::string& NewVersion,
                       const std::string& LocalVersion, bool& IsNew)>;
using TDizUvodedProcessPostResult = std::function<void(TDizUvoded& Sender, bool& AllowPostResult)>;
using TDizUvodedBeforePost = std::function<void(TDizUvoded& Sender, bool& AllowPost)>;
using TDizUvodedProgress = std::function<void(TDizUvoded& Sender, const std::string& Action)>;
using TDizUvodedProgressCancel = std::function<void(TDizUvoded& Sender, bool& Cancel)>;
using TDizUvodedStatus = std::function<void(TDizUvoded& Sender, const std::string& StatusStr,
                                            int StatusCode, int ErrCode)>;
using TDizUvodedThreadDone = std::function<void(TDizUvoded& Sender)>;
using TDizUvodedRestart = std::function<void(TDizUvoded& Sender, bool& Allow)>;
using TDizUvodedEvent = std::function<void(TDizUvoded& Sender)>;
using TDizUvodedBeforeDownload = std::function<void(
    TDizUvoded& Sender, int FileIdx, const std::string& FileDescription, std::string& URL)>;
using TDizUvodedCustomValidate = std::function<void(TDizUvoded& Sender, const std::string& Msg,
                                                    const std::string& Param, bool& Allow)>;
using TDizUvodedBeforeUrlToFile =
    std::function<void(Pointer hfile, const std::string& url, const std::string& tgt,
                       bool& uncompress, bool& handled, bool& success)>;
using TDizUvodedCustomProcess =
    std::function<void(TDizUvoded& Sender, const std::string& Msg, const std::string& Param)>;
using TDizUvodedFileList = std::function<void(TDizUvoded& Sender, TStringList& List)>;
using TDizUvodedConvertPrefix = std::function<void(TDizUvoded& Sender, std::string& Path)>;
using TDizUvodedSetParams = std::function<void(TDizUvoded& Sender, std::string& AppParams)>;
using TDizUvodedTextDownloaded =
    std::function<void(TDizUvoded& Sender, TStringList& Text, int& Res)>;
using TDizUvodedFileNameFromURL =
    std::function<void(TDizUvoded& Sender, const std::string& URL, std::string& FName)>;
using TNotifyEvent = std::function<void(TDizUvoded& Sender)>;

}  // namespace quilvo
