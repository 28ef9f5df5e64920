{ A host written the way the host's own language declares things: the seven
  exports as plain procedural types without a calling-convention modifier
  (so the register convention), Extended pin values in packed arrays, and
  ShortString pin names. It loads every library the command line names from
  the folder it names, by name and by ordinal, and calls each through every
  export; for the blocks it knows it runs a table of cases whose expected
  values were worked out by hand. One line per failure, then the closing
  line "N passed, M failed". The thread runs with this compiler's default
  control word, which unmasks the invalid-operation, zero-divide and
  overflow exceptions. }
program PascalHost;

{$mode objfpc}
{$H-}
{$apptype console}

type
  TPinArray = packed array[0..127] of Extended;
  PPinArray = ^TPinArray;
  TCountFunction = function: Byte;
  TNameProcedure = procedure(Channel: Byte; var Name: ShortString);
  TRunProcedure = procedure(PInput, POutput, PUser: PPinArray);
  TStopProcedure = procedure;

  TLibrary = record
    Name: ShortString;
    Loaded: Boolean;
    NumInputs, NumOutputs: TCountFunction;
    InputName, OutputName: TNameProcedure;
    SimStart, Calculate: TRunProcedure;
    SimStop: TStopProcedure;
  end;

function LoadLibraryA(Name: PChar): PtrUInt; stdcall; external 'kernel32.dll';
function GetProcAddress(Module: PtrUInt; Name: PChar): Pointer; stdcall; external 'kernel32.dll';
function GetTickCount: LongWord; stdcall; external 'kernel32.dll';
procedure Sleep(Milliseconds: LongWord); stdcall; external 'kernel32.dll';

var
  Passed, Failed: Integer;
  DllFolder: ShortString;
  PIn, POut, PUser: TPinArray;

procedure Check(Ok: Boolean; const What: ShortString);
begin
  if Ok then
    Inc(Passed)
  else
  begin
    Inc(Failed);
    WriteLn('FAIL ', What);
  end;
end;

function IntStr(N: Int64): ShortString;
begin
  Str(N, Result);
end;

function Numbered(const Prefix: ShortString; N: Integer): ShortString;
begin
  Result := Prefix + IntStr(N);
end;

{ Writes the ten bytes of an x87 value: significand, then sign and exponent. }
procedure SetBits(var X: Extended; SignExponent: Word; Significand: QWord);
begin
  Move(Significand, X, 8);
  Move(SignExponent, PByte(@X)[8], 2);
end;

function SameBytes(const A, B: Extended): Boolean;
begin
  Result := CompareByte(A, B, 10) = 0;
end;

procedure ClearPins;
begin
  FillChar(PIn, SizeOf(PIn), 0);
  FillChar(POut, SizeOf(POut), 0);
  FillChar(PUser, SizeOf(PUser), 0);
end;

function LoadLibrary(const Name: ShortString; out L: TLibrary): Boolean;
const
  Names: array[0..6] of PChar = ('OutputName', 'InputName', 'Calculate', 'NumOutputs',
    'NumInputs', 'SimStop', 'SimStart');
var
  Path: ShortString;
  Module: PtrUInt;
  I: Integer;
  ByName: array[0..6] of Pointer;
begin
  L.Name := Name;
  L.Loaded := False;
  Path := DllFolder + '\' + Name + '.dll' + #0;
  Module := LoadLibraryA(@Path[1]);
  Check(Module <> 0, Name + ': cannot be loaded');
  if Module = 0 then
    Exit(False);
  { Ordinals 1 to 7 are the names in the order above. }
  for I := 0 to 6 do
  begin
    ByName[I] := GetProcAddress(Module, Names[I]);
    Check(ByName[I] <> nil, Name + ': lacks ' + Names[I]);
    Check(GetProcAddress(Module, PChar(PtrUInt(I + 1))) = ByName[I],
      Name + ': ordinal ' + IntStr(I + 1) + ' is not ' + Names[I]);
    if ByName[I] = nil then
      Exit(False);
  end;
  L.OutputName := TNameProcedure(ByName[0]);
  L.InputName := TNameProcedure(ByName[1]);
  L.Calculate := TRunProcedure(ByName[2]);
  L.NumOutputs := TCountFunction(ByName[3]);
  L.NumInputs := TCountFunction(ByName[4]);
  L.SimStop := TStopProcedure(ByName[5]);
  L.SimStart := TRunProcedure(ByName[6]);
  L.Loaded := True;
  Result := True;
end;

procedure CheckName(const L: TLibrary; Input: Boolean; Channel: Byte; const Expected: ShortString);
var
  N: ShortString;
  Side: ShortString;
begin
  FillChar(N, SizeOf(N), $CC);
  if Input then
  begin
    L.InputName(Channel, N);
    Side := ' input ';
  end
  else
  begin
    L.OutputName(Channel, N);
    Side := ' output ';
  end;
  Check(N = Expected, L.Name + Side + IntStr(Channel) + ' is named "' + N + '", not "' + Expected + '"');
end;

{ Counts and every pin name, one past the pins, and channel 255. }
procedure CheckPins(const L: TLibrary; Inputs, Outputs: Integer);
var
  C: Integer;
  Before, After: ShortString;
begin
  Check(L.NumInputs() = Inputs, L.Name + ': NumInputs is ' + IntStr(L.NumInputs()));
  Check(L.NumOutputs() = Outputs, L.Name + ': NumOutputs is ' + IntStr(L.NumOutputs()));
  if Copy(L.Name, 1, 9) = 'Digitizer' then
  begin
    CheckName(L, True, 0, 'E');
    for C := 1 to 255 do
    begin
      FillChar(Before, SizeOf(Before), C);
      Move(Before, After, SizeOf(Before));  { an assignment copies only the length }
      L.InputName(C, After);
      Check(CompareByte(Before, After, 256) = 0, L.Name + ' input ' + IntStr(C) + ': buffer changed');
    end;
    for C := 0 to Outputs - 1 do
      CheckName(L, False, C, Numbered('D', C));
    CheckName(L, False, 255, 'D255');
    Exit;
  end;
  for C := 0 to Inputs do
    if L.Name = 'DeviationHold' then
    begin
      if C = 8 then
        CheckName(L, True, C, #$B1'Abweich')
      else
        CheckName(L, True, C, Numbered('IN', C + 1));
    end
    else
      CheckName(L, True, C, Numbered('IN', C + 1));
  for C := 0 to Outputs - 1 do
    if C = Outputs - 1 then
      CheckName(L, False, C, 'Meldung')
    else
      CheckName(L, False, C, Numbered('OUT', C + 1));
  CheckName(L, True, 255, 'IN256');
  CheckName(L, False, 255, 'OUT256');
end;

procedure LimitHoldCases(const L: TLibrary; N: Integer);
type
  TStep = record
    Reading, Output: Extended;
    Alarm: Boolean;
  end;
const
  Steps: array[0..5] of TStep = (
    (Reading: 320.0; Output: 0.0; Alarm: True),
    (Reading: 21.5; Output: 21.5; Alarm: False),
    (Reading: 320.0; Output: 21.5; Alarm: True),
    (Reading: 0.0; Output: 21.5; Alarm: True),    { +infinity, set below }
    (Reading: 500.0; Output: 21.5; Alarm: True),
    (Reading: 22.0; Output: 22.0; Alarm: False));
var
  I, C, Last: Integer;
  Bit: Extended;
  NegativeZero: Extended;
begin
  ClearPins;
  Last := N - 1;
  if Last = 31 then
    Bit := -2147483648.0
  else
    Bit := 1 shl Last;
  L.SimStart(@PIn, @POut, @PUser);
  for I := 0 to High(Steps) do
  begin
    PIn[Last] := Steps[I].Reading;
    if I = 3 then
      SetBits(PIn[Last], $7FFF, QWord($8000000000000000));
    L.Calculate(@PIn, @POut, @PUser);
    Check(POut[Last] = Steps[I].Output, L.Name + ' step ' + IntStr(I) + ': wrong output');
    if Steps[I].Alarm then
      Check(POut[N] = Bit, L.Name + ' step ' + IntStr(I) + ': alarm word is not bit ' + IntStr(Last))
    else
      Check(POut[N] = 0.0, L.Name + ' step ' + IntStr(I) + ': alarm word is not 0');
  end;
  { Every channel invalid. }
  for C := 0 to N - 1 do
    PIn[C] := 1000.0;
  L.Calculate(@PIn, @POut, @PUser);
  if N = 32 then
    Check(POut[N] = -1.0, L.Name + ': all invalid does not give -1')
  else
    Check(POut[N] = (1 shl N) - 1, L.Name + ': all invalid does not give ' + IntStr((1 shl N) - 1));
  { Negative zero is valid and passes as its ten bytes. }
  SetBits(NegativeZero, $8000, 0);
  PIn[0] := 0.0;
  Move(NegativeZero, PIn[0], 10);
  L.Calculate(@PIn, @POut, @PUser);
  Check(SameBytes(POut[0], NegativeZero), L.Name + ': negative zero changed on its way through');
  Check(SameBytes(PUser[0], NegativeZero), L.Name + ': negative zero changed in the user array');
  L.SimStop();
end;

{ The outputs read back as an integer through Extended arithmetic; bit N-1
  counts negative in the 32-bit library. }
function Digitize(const L: TLibrary; N: Integer; X: Extended): Extended;
var
  B: Integer;
  Weight: Extended;
begin
  ClearPins;
  L.SimStart(@PIn, @POut, @PUser);
  PIn[0] := X;
  L.Calculate(@PIn, @POut, @PUser);
  Result := 0.0;
  Weight := 1.0;
  for B := 0 to N - 1 do
  begin
    if (N = 32) and (B = 31) then
      Weight := -Weight;
    if POut[B] = 5.0 then
      Result := Result + Weight
    else
      Check(POut[B] = 0.0, L.Name + ': output ' + IntStr(B) + ' is neither 5.0 nor 0.0');
    Weight := Weight * 2.0;
  end;
end;

procedure DigitizerCases(const L: TLibrary; N: Integer);
type
  TCase = record
    Input, D20, D32: Extended;
  end;
const
  Cases: array[0..12] of TCase = (
    (Input: 0.0; D20: 0.0; D32: 0.0),
    (Input: 5.0; D20: 5.0; D32: 5.0),
    (Input: 0.5; D20: 0.0; D32: 0.0),
    (Input: 1.5; D20: 2.0; D32: 2.0),
    (Input: 2.5; D20: 2.0; D32: 2.0),
    (Input: 3.5; D20: 4.0; D32: 4.0),
    (Input: -0.4; D20: 0.0; D32: 0.0),
    (Input: -0.6; D20: 0.0; D32: -1.0),
    (Input: -2.0; D20: 0.0; D32: -2.0),
    (Input: 1048575.0; D20: 1048575.0; D32: 1048575.0),
    (Input: 1048576.0; D20: 0.0; D32: 1048576.0),
    (Input: 4294967296.0; D20: 0.0; D32: 0.0),
    (Input: 1e20; D20: 0.0; D32: 0.0));
var
  I: Integer;
  Expected, Got: Extended;
  NegativeZero: Extended;
begin
  for I := 0 to High(Cases) do
  begin
    if N = 20 then
      Expected := Cases[I].D20
    else
      Expected := Cases[I].D32;
    Got := Digitize(L, N, Cases[I].Input);
    Check(Got = Expected, L.Name + ' case ' + IntStr(I) + ': outputs read ' + IntStr(Round(Got)) +
      ', not ' + IntStr(Round(Expected)));
  end;
  { Negative zero is not negative: kept as its ten bytes in the user slot. }
  SetBits(NegativeZero, $8000, 0);
  ClearPins;
  L.SimStart(@PIn, @POut, @PUser);
  Move(NegativeZero, PIn[0], 10);
  L.Calculate(@PIn, @POut, @PUser);
  Check(SameBytes(PUser[0], NegativeZero), L.Name + ': negative zero not kept in the user slot');
  L.SimStop();
end;

{ With the real clock: pass-through in band, a jump held with its alarm bit,
  and taken over after about 2.9 s, a NaN with its payload included. }
procedure DeviationHoldCases(const L: TLibrary);
var
  C: Integer;
  Start, Elapsed: LongWord;
  NaN, NegativeZero: Extended;
  TakenOver: Boolean;
begin
  ClearPins;
  for C := 0 to 7 do
    PIn[C] := 10.0;
  PIn[8] := 1.0;
  L.SimStart(@PIn, @POut, @PUser);
  PIn[0] := 10.5;
  SetBits(NegativeZero, $8000, 0);
  PIn[2] := 10.0;
  L.Calculate(@PIn, @POut, @PUser);
  Check(POut[0] = 10.5, 'DeviationHold: in-band reading not passed through');
  Check(POut[8] = 0.0, 'DeviationHold: alarm word not 0 in band');

  PIn[0] := 50.0;
  SetBits(NaN, $7FFF, QWord($C000000000ABCDEF));
  Move(NaN, PIn[1], 10);
  L.Calculate(@PIn, @POut, @PUser);
  Check(POut[0] = 10.5, 'DeviationHold: first out-of-band cycle not held');
  Check(POut[1] = 10.0, 'DeviationHold: NaN reading not held');
  Check(POut[8] = 3.0, 'DeviationHold: alarm word not 3 while channels 1 and 2 are held');

  Start := GetTickCount;
  TakenOver := False;
  repeat
    Sleep(20);
    L.Calculate(@PIn, @POut, @PUser);
    Elapsed := GetTickCount - Start;
    TakenOver := POut[0] = 50.0;
  until TakenOver or (Elapsed > 6000);
  Check(TakenOver, 'DeviationHold: jump not taken over within 6 s');
  Check((Elapsed >= 2800) and (Elapsed <= 3600),
    'DeviationHold: jump taken over after ' + IntStr(Elapsed) + ' ms, not about 2900');
  Check(SameBytes(POut[1], NaN), 'DeviationHold: NaN payload changed when taken over');
  Check(POut[8] = 0.0, 'DeviationHold: alarm word not 0 when the hold ends');

  { A negative zero in band passes as its ten bytes. }
  Move(NegativeZero, PIn[3], 10);
  PIn[8] := 20.0;
  L.Calculate(@PIn, @POut, @PUser);
  Check(SameBytes(POut[3], NegativeZero), 'DeviationHold: negative zero changed on its way through');
  L.SimStop();
end;

{ What any block library owes a host: counts that stay the same, name
  calls for every channel that return, and runs on ordinary and special
  values that neither trap nor change the thread's control word. }
procedure GenericCases(const L: TLibrary);
var
  Inputs, Outputs, C, Cycle: Integer;
  N: ShortString;
  ControlWord: Word;
begin
  Inputs := L.NumInputs();
  Outputs := L.NumOutputs();
  Check((L.NumInputs() = Inputs) and (L.NumOutputs() = Outputs), L.Name + ': the counts change');
  Check((Inputs <= High(TPinArray) + 1) and (Outputs <= High(TPinArray) + 1), L.Name + ': too many pins');
  for C := 0 to 255 do
  begin
    FillChar(N, SizeOf(N), 0);
    L.InputName(C, N);
    L.OutputName(C, N);
  end;
  ControlWord := Get8087CW;
  ClearPins;
  L.SimStart(@PIn, @POut, @PUser);
  for Cycle := 0 to 5 do
  begin
    for C := 0 to Inputs - 1 do
      case (Cycle + C) mod 4 of
        0: PIn[C] := 0.0;
        1: PIn[C] := 21.5;
        2: SetBits(PIn[C], $7FFF, QWord($C000000000000000));  { a NaN }
        3: SetBits(PIn[C], $7FFF, QWord($8000000000000000));  { +infinity }
      end;
    L.Calculate(@PIn, @POut, @PUser);
  end;
  L.SimStop();
  Check(Get8087CW = ControlWord, L.Name + ': the control word changed');
end;

type
  TBlockKind = (DeviationHoldBlock, LimitHoldBlock, DigitizerBlock);
  TLibraryRow = record
    Name: string[16];
    Inputs, Outputs: Integer;
    Kind: TBlockKind;
  end;

const
  Libraries: array[0..5] of TLibraryRow = (
    (Name: 'DeviationHold'; Inputs: 9; Outputs: 9; Kind: DeviationHoldBlock),
    (Name: 'LimitHold16'; Inputs: 16; Outputs: 17; Kind: LimitHoldBlock),
    (Name: 'LimitHold20'; Inputs: 20; Outputs: 21; Kind: LimitHoldBlock),
    (Name: 'LimitHold32'; Inputs: 32; Outputs: 33; Kind: LimitHoldBlock),
    (Name: 'Digitizer20'; Inputs: 1; Outputs: 20; Kind: DigitizerBlock),
    (Name: 'Digitizer32'; Inputs: 1; Outputs: 32; Kind: DigitizerBlock));

var
  L: TLibrary;
  I, K: Integer;
  Name: ShortString;

begin
  if ParamCount < 2 then
  begin
    WriteLn('usage: pascal_host DLL_FOLDER LIBRARY...');
    Halt(2);
  end;
  DllFolder := ParamStr(1);
  if (Length(DllFolder) > 0) and (DllFolder[1] = '/') then
    DllFolder := 'Z:' + DllFolder;
  for I := 1 to Length(DllFolder) do
    if DllFolder[I] = '/' then
      DllFolder[I] := '\';
  { Bit 6 of the control word is reserved and may read as 1. }
  Check((Get8087CW and $FFBF) = $1332, 'the thread runs with control word ' + IntStr(Get8087CW) + ', not $1332');

  for K := 2 to ParamCount do
  begin
    Name := ParamStr(K);
    if not LoadLibrary(Name, L) then
      Continue;
    GenericCases(L);
    for I := 0 to High(Libraries) do
      if Libraries[I].Name = Name then
        with Libraries[I] do
        begin
          CheckPins(L, Inputs, Outputs);
          case Kind of
            DeviationHoldBlock: DeviationHoldCases(L);
            LimitHoldBlock: LimitHoldCases(L, Inputs);
            DigitizerBlock: DigitizerCases(L, Outputs);
          end;
        end;
  end;

  WriteLn(Passed, ' passed, ', Failed, ' failed');
  if Failed > 0 then
    Halt(1);
end.
