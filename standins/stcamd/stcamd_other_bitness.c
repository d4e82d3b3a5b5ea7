/* StCamD.dll of the other bitness for tests: the program of this build must refuse to load it
   and name it as a library for the other program. Never called, so its entry points do nothing;
   they are there so that only its bitness is wrong with it. */

int StandinCameraOpen(void)
{
    return -1;
}
int StandinCameraClose(void)
{
    return 0;
}
int StandinCameraGetVersion(void)
{
    return 0;
}
int StandinCameraGetUsbDeviceHandle(void)
{
    return 0;
}
