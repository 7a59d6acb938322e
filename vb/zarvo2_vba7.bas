Attribute VB_Name = "zarvo2"
' zarvo2_vba7.bas: declarations of every export of zarvo2.dll for a VBA7 host
' (Office 2010 and later, 32-bit and 64-bit) and for twinBASIC (32-bit and
' 64-bit builds). A 64-bit host loads the x64 zarvo2.dll, a 32-bit host the
' i686 one; this one module serves both, since LongPtr is 4 bytes in a 32-bit
' host and 8 bytes in a 64-bit one. VB6 does not read it (PtrSafe, LongPtr):
' a VB6 host uses zarvo2.bas. The module is named zarvo2 as that one is, so
' calls qualified with the module's name carry over unchanged. Import it
' (VBA editor: File > Import File; twinBASIC: add it to the project) and put
' zarvo2.dll where the host finds it (see the README).
'
' Conventions of the Declares:
' - Integer is a 16-bit value, Long a 32-bit value (a size, offset, key,
'   container id or count), LongPtr a handle (memory block, DIB, mask,
'   window, open file) or an address. Keep handles in LongPtr variables: in a
'   64-bit host a Long cannot hold them.
' - "ByVal ... As String" passes zero-terminated ANSI text. Where the library
'   writes text into it (a buffer), pass a string of spaces: its length is the
'   buffer's capacity, e.g. Buf = Space$(200).
' - "ByRef ... As Long" and "ByRef ... As LongPtr" are out parameters: pass a
'   variable of exactly that type.
' - "ByRef ... As Any" is a buffer in the host's memory: pass the first
'   element of a Byte array (Buf(0)) or a Type variable; to pass an address
'   you hold in a LongPtr (from tauMemVarPtr), write ByVal Address at the call.
' - Container exports return a status code (ST_ constants below; 0 is ST_OK).
'   Yes/no answers are True (-1) and False (0).
' - A block (handle) returned to you is yours: free it with tauFreeMemVar.
' - Any thread may call any export: the calls take turns under one lock in
'   the library, so calls from several threads give what the same calls one
'   after the other give.
Option Explicit

' ---- status codes of the container exports --------------------------------
Public Const ST_OK As Integer = 0                 ' success
Public Const ST_SHRINK_FAILED As Integer = 1      ' an in-place shrink of the image block failed
Public Const ST_BAD_SILO As Integer = 122         ' no such container, or not a valid image or block table
Public Const ST_BAD_NAME As Integer = 123         ' container name empty or longer than 8 characters
Public Const ST_NO_MEMORY As Integer = 124        ' a memory block cannot be allocated
Public Const ST_FILE_OPEN As Integer = 126        ' a file cannot be opened or created
Public Const ST_FILE_READ As Integer = 127        ' a file cannot be read in full
Public Const ST_FILE_MISSING As Integer = 128     ' the data file does not exist
Public Const ST_BAD_SIZE As Integer = 129         ' a negative size
Public Const ST_BAD_RANGE As Integer = 130        ' offset and length reach outside the content or the file
Public Const ST_BAD_BUFFER As Integer = 131       ' the caller's buffer is not accessible
Public Const ST_ACCESS_DENIED As Integer = 132    ' the access key is refused
Public Const ST_SEG_NOT_LOADED As Integer = 133   ' the segment is not held in this container's load mode
Public Const ST_BAD_SEG As Integer = 134          ' the segment number is negative or not below the segment count
Public Const ST_REGISTRY_FULL As Integer = -999   ' all 99 container slots are occupied

' ---- pixel values of a motion mask and change map --------------------------
Public Const MD4_NOT_WATCHED As Integer = 0       ' black
Public Const MD4_WATCHED As Integer = 1           ' bright green
Public Const MD4_CHANGED As Integer = 2           ' dark green: watched and changed (change map only)

' ---- load modes of zrv2_HSLOToSilo and zrv2_LoadSiloFile -------------------
Public Const SILO_LOAD_WHOLE As Integer = 0       ' the whole container
Public Const SILO_LOAD_SEG0 As Integer = 1        ' the prefix and segment 0
Public Const SILO_LOAD_PREFIX As Integer = 2      ' the prefix only

' The record of zrv2_MD4MergeDibs and zrv2_MD4MotionIndex, with the offsets
' in a 32-bit host | a 64-bit host. In a 32-bit host the library reads and
' writes 173 bytes and the Type takes 176 (LenB), whose 3 end bytes are never
' touched; in a 64-bit host the four handles are 8 bytes and the library uses
' all 192 bytes of the Type. The three counts are unsigned in the library: a
' Long shows values above 2147483647 as negative.
Public Type MD4Record
    FrameA As LongPtr         '   0 |   0 first 24-bit frame (DIB handle)
    FrameB As LongPtr         '   4 |   8 second 24-bit frame of the same size
    Mask As LongPtr           '   8 |  16 the motion mask
    ChangeMap As LongPtr      '  12 |  24 written by zrv2_MD4MergeDibs: free it with tauFreeMemVar
    Tolerance As Long         '  16 |  32 per-channel change tolerance
    StatLimit As Long         '  20 |  36 per-channel limit of the statistics
    CountAbove As Long        '  24 |  40 written by the merge
    CountBelow As Long        '  28 |  44 written by the merge
    CountWithin As Long       '  32 |  48 written by the merge
    Index As Long             '  36 |  52 written by zrv2_MD4MotionIndex
    StopLimit As Long         '  40 |  56 a pixel contribution above this ends the scan
    Weights(0 To 9) As Long   '  44 |  60 weight by changed pixels in the 3x3 block
    Work(0 To 88) As Byte     '  84 | 100 the library's scratch area
End Type

' ---- containers: registry ----------------------------------------------------
' Returns the number of live containers (0 to 99).
Public Declare PtrSafe Function zrv2_SiloCount Lib "zarvo2.dll" () As Long
' Returns ST_OK (also for id 0) or ST_BAD_SILO; asks for no key.
Public Declare PtrSafe Function zrv2_ReleaseSilo Lib "zarvo2.dll" (ByVal SiloId As Long) As Integer

' ---- containers: creation and prefix ----------------------------------------
' Returns ST_OK and the new id in OutId; ST_BAD_NAME, ST_BAD_SEG, ST_NO_MEMORY, ST_REGISTRY_FULL.
Public Declare PtrSafe Function zrv2_CreateSilo Lib "zarvo2.dll" (ByVal SiloName As String, ByVal AccessKey As Long, ByVal CreationValue As Long, ByVal SegCount As Integer, ByRef OutId As Long) As Integer
' Returns ST_OK with the 68-byte plain prefix in Out68; ST_BAD_SILO, ST_ACCESS_DENIED.
Public Declare PtrSafe Function zrv2_GetSiloPfx Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByRef Out68 As Any) As Integer
' Returns ST_OK with the first 36 prefix bytes in Out36; ST_BAD_SILO, ST_ACCESS_DENIED.
Public Declare PtrSafe Function zrv2_VBGetPfxInfo Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByRef Out36 As Any) As Integer
' Returns ST_OK with the segment's 16-byte descriptor in Out16; ST_BAD_SILO, ST_ACCESS_DENIED, ST_BAD_SEG.
Public Declare PtrSafe Function zrv2_VBGetSegInfo Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByVal Seg As Integer, ByRef Out16 As Any) As Integer
' Returns ST_OK (block size set only while the segment is empty); ST_BAD_SILO, ST_ACCESS_DENIED, ST_BAD_SEG.
Public Declare PtrSafe Function zrv2_SetSegParms Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByVal Seg As Integer, ByVal Tag As Integer, ByVal BlockSize As Integer) As Integer
' Returns ST_OK with "MM/DD/YYYY hh:mm:ssL" (UTC) in Out21 (pass Space$(20)); ST_BAD_SILO, ST_ACCESS_DENIED.
Public Declare PtrSafe Function zrv2_PfxStampString Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByVal Out21 As String) As Integer
' Returns ST_OK with the live image's address and size (do not free it); ST_BAD_SILO, ST_ACCESS_DENIED, ST_SEG_NOT_LOADED.
Public Declare PtrSafe Function zrv2_SiloPtrAndSize Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByRef OutAddress As LongPtr, ByRef OutSize As Long) As Integer
' Returns ST_OK with the image block's prefix in Out68 (key field 0); ST_BAD_SILO.
Public Declare PtrSafe Function zrv2_GetHSLOPfx Lib "zarvo2.dll" (ByVal Image As LongPtr, ByVal Unused As Long, ByRef Out68 As Any) As Integer

' ---- containers: images and container files ---------------------------------
' Returns ST_OK with the container's own image handle (do not free it); ST_BAD_SILO, ST_ACCESS_DENIED, ST_SEG_NOT_LOADED.
Public Declare PtrSafe Function zrv2_SiloToHSLO Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByRef OutImage As LongPtr) As Integer
' Returns ST_OK with the new id (the block is now the container's); ST_BAD_SILO, ST_NO_MEMORY, ST_ACCESS_DENIED, ST_REGISTRY_FULL.
Public Declare PtrSafe Function zrv2_HSLOToSilo Lib "zarvo2.dll" (ByVal Image As LongPtr, ByVal AccessKey As Long, ByVal LoadMode As Integer, ByRef OutId As Long) As Integer
' Returns ST_OK with the new id (0 for a missing or empty file); ST_BAD_SILO, ST_NO_MEMORY, ST_FILE_OPEN, ST_FILE_READ, ST_REGISTRY_FULL.
Public Declare PtrSafe Function zrv2_LoadSiloFile Lib "zarvo2.dll" (ByRef OutId As Long, ByVal Unused As Long, ByVal Path As String, ByVal LoadMode As Integer) As Integer
' Returns ST_OK; ST_BAD_SILO, ST_FILE_OPEN, ST_FILE_READ, ST_ACCESS_DENIED, ST_SEG_NOT_LOADED.
Public Declare PtrSafe Function zrv2_SaveSiloFile Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByVal Path As String) As Integer

' ---- containers: segment content --------------------------------------------
' Returns ST_OK with the bytes in Destination; ST_BAD_SILO, ST_BAD_RANGE, ST_BAD_BUFFER, ST_ACCESS_DENIED, ST_SEG_NOT_LOADED, ST_BAD_SEG.
Public Declare PtrSafe Function zrv2_ReadData Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByVal Seg As Integer, ByVal Offset As Long, ByVal Length As Long, ByRef Destination As Any, ByVal DestOffset As Long) As Integer
' Returns ST_OK; ST_SHRINK_FAILED, ST_BAD_SILO, ST_NO_MEMORY, ST_ACCESS_DENIED, ST_SEG_NOT_LOADED, ST_BAD_SEG.
Public Declare PtrSafe Function zrv2_ReplaceData Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByRef Source As Any, ByVal Size As Long, ByVal Seg As Integer, ByVal Compress As Integer) As Integer
' Returns ST_OK; ST_BAD_SILO, ST_NO_MEMORY, ST_ACCESS_DENIED, ST_SEG_NOT_LOADED, ST_BAD_SEG.
Public Declare PtrSafe Function zrv2_SetDataCprs Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByVal Seg As Integer, ByVal CprsOn As Integer) As Integer
' Returns the same as zrv2_SetDataCprs.
Public Declare PtrSafe Function zrv2_SetDataCprs2 Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByVal Seg As Integer, ByVal CprsOn As Integer) As Integer
' Returns ST_OK; ST_SHRINK_FAILED, ST_BAD_SILO, ST_NO_MEMORY, ST_BAD_BUFFER, ST_ACCESS_DENIED, ST_SEG_NOT_LOADED.
Public Declare PtrSafe Function zrv2_WriteData Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByVal Seg As Integer, ByRef Source As Any, ByVal SourceOffset As Long, ByVal Length As Long, ByVal Position As Long) As Integer
' Returns ST_OK; ST_BAD_SILO, ST_NO_MEMORY, ST_BAD_RANGE, ST_BAD_BUFFER, ST_ACCESS_DENIED, ST_SEG_NOT_LOADED, ST_BAD_SEG.
Public Declare PtrSafe Function zrv2_InsertData Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByRef Source As Any, ByVal SourceOffset As Long, ByVal Length As Long, ByVal Seg As Integer, ByVal Position As Long) As Integer
' Returns ST_OK; ST_BAD_SILO, ST_NO_MEMORY, ST_BAD_BUFFER, ST_ACCESS_DENIED, ST_SEG_NOT_LOADED.
Public Declare PtrSafe Function zrv2_DeleteData Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByVal Seg As Integer, ByVal Position As Long, ByVal Length As Long) As Integer
' Returns ST_OK; ST_BAD_SILO, ST_NO_MEMORY, ST_BAD_SIZE, ST_ACCESS_DENIED, ST_SEG_NOT_LOADED, ST_BAD_SEG.
Public Declare PtrSafe Function zrv2_SetDataSize Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByVal Seg As Integer, ByVal Size As Long) As Integer
' Returns ST_OK with segment 1 as a new block (yours) and its size; ST_BAD_SILO, ST_NO_MEMORY, ST_ACCESS_DENIED, ST_SEG_NOT_LOADED, ST_BAD_SEG.
Public Declare PtrSafe Function zrv2_SiloToHDta Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByVal Seg As Integer, ByRef OutBlock As LongPtr, ByRef OutSize As Long) As Integer
' Returns ST_OK with segment 1's whole content in Destination; ST_BAD_SILO, ST_BAD_BUFFER, ST_ACCESS_DENIED, ST_SEG_NOT_LOADED, ST_BAD_SEG.
Public Declare PtrSafe Function zrv2_SiloToPDta Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByVal Seg As Integer, ByRef Destination As Any) As Integer

' ---- containers: data files ---------------------------------------------------
' Returns ST_OK; ST_BAD_SILO, ST_NO_MEMORY, ST_FILE_OPEN, ST_FILE_READ, ST_FILE_MISSING, ST_BAD_RANGE, ST_ACCESS_DENIED, ST_SEG_NOT_LOADED, ST_BAD_SEG.
Public Declare PtrSafe Function zrv2_LoadDataFile Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByVal Path As String, ByVal Seg As Integer, ByVal FileOffset As Long, ByVal Length As Long, ByVal Unused As Long, ByVal Compress As Integer) As Integer
' Returns ST_OK; ST_BAD_SILO, ST_FILE_OPEN, ST_FILE_READ, ST_BAD_BUFFER, ST_ACCESS_DENIED, ST_SEG_NOT_LOADED, ST_BAD_SEG.
Public Declare PtrSafe Function zrv2_SaveDataFile Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByVal Seg As Integer, ByVal Unused As Long, ByVal Path As String, ByVal FileOffset As Long, ByVal MaxLength As Long) As Integer
' Returns ST_OK with a new block (yours) holding the range; ST_BAD_SILO, ST_NO_MEMORY, ST_BAD_RANGE, ST_BAD_BUFFER, ST_ACCESS_DENIED, ST_SEG_NOT_LOADED, ST_BAD_SEG.
Public Declare PtrSafe Function zrv2_ReadDataHandle Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByVal Seg As Integer, ByVal Offset As Long, ByVal Length As Long, ByRef OutBlock As LongPtr) As Integer
' Returns ST_OK for segment 0, ST_NO_MEMORY for any other; moves nothing.
Public Declare PtrSafe Function zrv2_ReadSegBStr Lib "zarvo2.dll" (ByVal SiloId As Long, ByVal AccessKey As Long, ByVal Seg As Integer, ByVal Unused1 As Long, ByVal Unused2 As Long, ByVal Unused3 As Long) As Integer

' ---- memory blocks --------------------------------------------------------------
' Returns the new block's handle (zero-filled when Plain is 0), 0 on failure.
Public Declare PtrSafe Function tauAllocMemVar Lib "zarvo2.dll" (ByVal Size As Long, ByVal Plain As Integer) As LongPtr
' Returns 0; frees the block (handle 0 does nothing).
Public Declare PtrSafe Function tauFreeMemVar Lib "zarvo2.dll" (ByVal Handle As LongPtr) As Long
' Returns True when Length bytes at Address are writable, else False.
Public Declare PtrSafe Function tauIsValidBuffer Lib "zarvo2.dll" (ByRef Address As Any, ByVal Length As Long) As Integer
' Returns True when the block can be locked (the lock is kept), else False.
Public Declare PtrSafe Function tauIsValidMemVar Lib "zarvo2.dll" (ByVal Handle As LongPtr) As Integer
' Returns the block's address (the lock is kept), 0 on failure.
Public Declare PtrSafe Function tauMemVarPtr Lib "zarvo2.dll" (ByVal Handle As LongPtr) As LongPtr
' Returns the block's size in bytes, 0 for an invalid handle.
Public Declare PtrSafe Function tauMemVarSize Lib "zarvo2.dll" (ByVal Handle As LongPtr) As Long
' Returns the address of Destination plus DestinationOffset, after copying Count bytes.
Public Declare PtrSafe Function tauMemCopy Lib "zarvo2.dll" (ByRef Destination As Any, ByVal DestinationOffset As Long, ByRef Source As Any, ByVal SourceOffset As Long, ByVal Count As Long) As LongPtr
' Returns the address of Destination, after copying Count bytes.
Public Declare PtrSafe Function tauCopyVar Lib "zarvo2.dll" (ByRef Destination As Any, ByRef Source As Any, ByVal Count As Long) As LongPtr
' Returns 0 when the Length bytes are equal, negative when A's first differing byte is smaller, positive otherwise.
Public Declare PtrSafe Function tauCompareMemVars Lib "zarvo2.dll" (ByRef A As Any, ByRef B As Any, ByVal Length As Integer) As Integer
' Returns the address of the variable passed (declared ByRef on purpose: the C side takes a pointer-sized value).
Public Declare PtrSafe Function tauVarPtr Lib "zarvo2.dll" (ByRef Value As Any) As LongPtr
' Returns the start of the string's block (now yours, usable as a handle); the variable becomes empty.
Public Declare PtrSafe Function tauBStrHandle Lib "zarvo2.dll" (ByRef StringVariable As String) As LongPtr
' Returns 0; converts nothing.
Public Declare PtrSafe Function tauMemVarToBstr Lib "zarvo2.dll" (ByVal Unused1 As Long, ByVal Unused2 As Long) As Long
' Returns the constant 1048576.
Public Declare PtrSafe Function tauMemFreeSpace Lib "zarvo2.dll" () As Long

' ---- motion detection --------------------------------------------------------
' Returns 0 with the new mask's handle (yours) in OutMask, 0 when it cannot be made.
Public Declare PtrSafe Function zrv2_MD4InitMask Lib "zarvo2.dll" (ByVal MaskWidth As Long, ByVal MaskHeight As Long, ByVal Fill As Integer, ByRef OutMask As LongPtr) As Integer
' Returns 0 with the mask's width and height; 1 when the handle cannot be locked (both 0).
Public Declare PtrSafe Function zrv2_MD4MaskSize Lib "zarvo2.dll" (ByVal Mask As LongPtr, ByRef OutWidth As Long, ByRef OutHeight As Long) As Integer
' Returns 0; paints Value into the rectangle, given in 1/10000 of the mask's height (top, bottom) and width (left, right).
Public Declare PtrSafe Function zrv2_MD4ApplyFrame Lib "zarvo2.dll" (ByVal Mask As LongPtr, ByVal Value As Integer, ByVal FrameTop As Long, ByVal FrameBottom As Long, ByVal FrameLeft As Long, ByVal FrameRight As Long) As Integer
' Returns 0; does nothing.
Public Declare PtrSafe Function zrv2_MD4CheckFlood Lib "zarvo2.dll" (ByVal Unused As Long) As Integer
' Returns 0 with Record.Index computed from Record.ChangeMap; 1 when there is no map (Index 0).
Public Declare PtrSafe Function zrv2_MD4MotionIndex Lib "zarvo2.dll" (ByRef Record As MD4Record) As Integer
' Returns 0 with a new Record.ChangeMap (yours) and the three counts; 1 when the frames differ in size.
Public Declare PtrSafe Function zrv2_MD4MergeDibs Lib "zarvo2.dll" (ByRef Record As MD4Record) As Integer

' ---- DIBs, clipboard, capture window ---------------------------------------------
' Returns the DIB's size in bytes; 0 for a bad handle, 4 when the header is not 40 bytes.
Public Declare PtrSafe Function zrv2_DibSize Lib "zarvo2.dll" (ByVal Dib As LongPtr) As Long
' Returns a new block (yours) of exactly zrv2_DibSize bytes, a copy of the DIB.
Public Declare PtrSafe Function zrv2_MakeDuplicateDib Lib "zarvo2.dll" (ByVal Dib As LongPtr) As LongPtr
' Returns a new block (yours), a copy of the whole block.
Public Declare PtrSafe Function zrv2_DibCopy Lib "zarvo2.dll" (ByVal Block As LongPtr) As LongPtr
' Returns True when the clipboard could be opened and holds nothing, else False.
Public Declare PtrSafe Function zrv2_ClipboardIsEmpty Lib "zarvo2.dll" (ByVal Window As LongPtr) As Integer
' Returns 1 when the clipboard was emptied or cannot be opened, 0 when emptying failed.
Public Declare PtrSafe Function zrv2_EmptyClipboard Lib "zarvo2.dll" (ByVal Window As LongPtr) As Integer
' Returns True when the clipboard was empty and is now held open for Window (or cannot be opened), else False.
Public Declare PtrSafe Function zrv2_VFWCanUseClipboard Lib "zarvo2.dll" (ByVal Window As LongPtr) As Integer
' Returns a new block (yours) with the clipboard's DIB, 0 when there is none.
Public Declare PtrSafe Function zrv2_GetClipboardDib Lib "zarvo2.dll" (ByVal Window As LongPtr) As LongPtr
' Returns 0 when the capture window's frame was saved to Path as a DIB file, 1 otherwise.
Public Declare PtrSafe Function zrv2_VfwSaveFileDib Lib "zarvo2.dll" (ByVal CaptureWindow As LongPtr, ByVal Path As String) As Integer
' Returns a new block (yours) with the grabbed frame as a packed DIB, 0 on failure.
Public Declare PtrSafe Function zrv2_VfwGetFileDib Lib "zarvo2.dll" (ByVal CaptureWindow As LongPtr, ByVal Path As String) As LongPtr

' ---- flat files -------------------------------------------------------------------
' Returns True when the file exists, else False.
Public Declare PtrSafe Function intFileExists Lib "zarvo2.dll" (ByVal Path As String) As Integer
' Returns the file's size, 0 when it does not exist.
Public Declare PtrSafe Function intFileSize Lib "zarvo2.dll" (ByVal Path As String) As Long
' Returns 0 when the file was created or emptied, 1 otherwise.
Public Declare PtrSafe Function intFileCreate Lib "zarvo2.dll" (ByVal Path As String) As Integer
' Returns 0; deletes the file if it exists.
Public Declare PtrSafe Function intFileErase Lib "zarvo2.dll" (ByVal Path As String) As Integer
' Returns the open file's handle, 0 on failure. AccessMode 0 read, 1 write, 2 both; ShareMode as the header says.
Public Declare PtrSafe Function intFileOpen Lib "zarvo2.dll" (ByVal Path As String, ByVal AccessMode As Integer, ByVal ShareMode As Integer) As LongPtr
' Returns 0 when exactly Count bytes were read into Buffer, 1 otherwise.
Public Declare PtrSafe Function intFileRead Lib "zarvo2.dll" (ByVal Handle As LongPtr, ByRef Buffer As Any, ByVal Count As Long) As Integer
' Returns 0; moves to Position from the start of the file.
Public Declare PtrSafe Function intFileSeek Lib "zarvo2.dll" (ByVal Handle As LongPtr, ByVal Position As Long) As Integer
' Returns 0; writes Count bytes from Buffer.
Public Declare PtrSafe Function intFileWrite Lib "zarvo2.dll" (ByVal Handle As LongPtr, ByRef Buffer As Any, ByVal Count As Long) As Integer
' Returns 0; closes the handle.
Public Declare PtrSafe Function intFileClose Lib "zarvo2.dll" (ByVal Handle As LongPtr) As Integer
' Returns the number of lines (CR LF ended, plus an unended last one), -1 when the file cannot be read.
Public Declare PtrSafe Function intFileLines Lib "zarvo2.dll" (ByVal Path As String) As Long

' ---- system and module information ----------------------------------------------
' Returns 0 Windows 95, 1 NT 4 and earlier, 2 Windows 98/Me, 3 Windows 2000 and later.
Public Declare PtrSafe Function zrv2_OsType Lib "zarvo2.dll" () As Integer
' Returns 0 with "a.b.c.d" (or "" without a version) in Buffer; else the number of characters that did not fit.
Public Declare PtrSafe Function exeGetFileVersion Lib "zarvo2.dll" (ByVal Path As String, ByVal Buffer As String) As Integer
' Returns 0 with the module's full path in Buffer, 1 when it cannot be loaded.
Public Declare PtrSafe Function exeGetDllPath Lib "zarvo2.dll" (ByVal ModuleName As String, ByVal Buffer As String) As Integer
' Returns nothing; copies the library's version text into Buffer.
Public Declare PtrSafe Sub zrv2_GetDllVersion Lib "zarvo2.dll" (ByVal Buffer As String)
' Returns 0 with the platform id, major and minor version and build number.
Public Declare PtrSafe Function zrv2_GetOSVersionInfo Lib "zarvo2.dll" (ByRef Platform As Long, ByRef Major As Long, ByRef Minor As Long, ByRef Build As Long) As Integer
' Returns the free space on Path's disk in MiB, -1 on failure.
Public Declare PtrSafe Function zrv2_DiskFreeMB Lib "zarvo2.dll" (ByVal Path As String) As Long
' Returns the free space on Path's disk in KiB (at most 2147483647), -1 on failure.
Public Declare PtrSafe Function zrv2_DiskFreeKB Lib "zarvo2.dll" (ByVal Path As String) As Long
' Returns the hours to add to the local clock to reach UTC, 0 to 23.
Public Declare PtrSafe Function zrv2_ZuluDif Lib "zarvo2.dll" () As Integer
