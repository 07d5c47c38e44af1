"""The tray: a chain of modules that a steering script builds and runs."""

from ._kerrow import VtModule, VtTrayCore


class _FunctionModule(VtModule):
    """Calls function(frame, **kwargs) on every frame of the chosen stops (all
    by default); a result of False drops the frame, anything else pushes it
    on."""

    def __init__(self, context, function, streams, kwargs):
        VtModule.__init__(self, context)
        self.AddOutBox("OutBox")
        self._function = function
        self._streams = None if streams is None else list(streams)
        self._kwargs = kwargs

    def _handle(self, frame):
        if self._streams is None or frame.Stop in self._streams:
            if self._function(frame, **self._kwargs) is False:
                return
        self.PushFrame(frame)

    DAQ = Physics = Geometry = Calibration = DetectorStatus = Simulation = OtherStops = _handle


class VtTray:
    """A chain of modules.

    AddModule takes a registered module name, a class derived from VtModule
    (or VtConditionalModule), or a callable taking the frame.  Keyword
    arguments set the module's parameters; for a callable they are passed
    to it on every call, except Streams, a list of the stops (VtFrame.DAQ,
    ...) on which it is called.
    """

    def __init__(self):
        self._core = VtTrayCore()

    @property
    def context(self):
        """Services by name: tray.context["VtRandomService"] = service."""
        return self._core.context

    def _instance_name(self, name, base):
        return name or self._core.UniqueName(base)

    def AddModule(self, module, name="", **parameters):
        if isinstance(module, str):
            instance = self._core.AddModuleByName(module, name)
        elif isinstance(module, type) and issubclass(module, VtModule):
            made = module(self.context)
            try:
                instance = self._core.AddModuleObject(
                    made, self._instance_name(name, module.__name__))
            except TypeError:
                raise TypeError("%s(context) did not make a module: does its __init__ call "
                                "VtModule.__init__(self, context)?" % module.__name__) from None
        elif callable(module):
            streams = parameters.pop("Streams", None)
            function = _FunctionModule(self.context, module, streams, parameters)
            parameters = {}
            instance = self._core.AddModuleObject(
                function, self._instance_name(name, getattr(module, "__name__", "function")))
        else:
            raise TypeError("AddModule takes a module name, a VtModule class or a callable, "
                            "not %r" % (module,))
        for key, value in parameters.items():
            self._core.SetParameter(instance, key, value)
        return self

    def Execute(self, n=None):
        """Runs until the driving module asks to stop, or for n calls of it
        (n frames when the tray feeds the first module), then finishes."""
        if n is None:
            self._core.Execute()
        else:
            self._core.Execute(n)

    def Finish(self):
        self._core.Finish()

    def modules(self):
        """The instance names of the modules, in chain order."""
        return list(self._core.ModuleNames())
