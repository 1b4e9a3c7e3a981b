{"name": "PostProcess"}
